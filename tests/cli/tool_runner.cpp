/*
 * Starts a child process inside a scratch directory, waits for it to end, and returns its exit
 * status or signal together with what it printed. Output travels through the files .stdout and
 * .stderr in that directory, so there are no pipes to drain while the child runs; a later run in
 * the same directory overwrites them. run_tool hands the path in HTFABRIC_TOOL to run_program,
 * which turns to find_program only for names without a slash.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace cli_test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "htfabric-cli-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and pattern holds the
  // real directory name only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  const std::string p = file(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string ScratchDir::read(const std::string& name) const {
  return slurp(file(name));
}

bool ScratchDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

ToolResult run_program(const std::string& program, const std::vector<std::string>& args,
                       const ScratchDir& dir, const std::map<std::string, std::string>& env) {
  const std::string out_path = dir.file(".stdout"), err_path = dir.file(".stderr");
  // posix_spawn runs a program named without a slash only through posix_spawnp.
  const std::string resolved =
      program.find('/') == std::string::npos ? find_program(program) : program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. The opens precede the change of directory, so a
  // relative scratch path still resolves against the parent's directory.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of argv_text, which must be complete by now: growing it
  // later could move the strings and leave argv dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Inherited variables that env overrides are dropped, so the child sees one value: with env
    // {PATH: /x}, the old PATH entry is skipped and PATH=/x is appended below.
    if (!env.count(key)) env_text.push_back(entry);
  }
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child starts in the scratch directory, so relative paths in `args` name files there.
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, resolved.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  ToolResult r;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

ToolResult run_tool(const std::vector<std::string>& args, const ScratchDir& dir,
                    const std::map<std::string, std::string>& env) {
  return run_program(HTFABRIC_TOOL, args, dir, env);
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    // An empty PATH element means the current directory, so "/bin::/usr/bin" also tries "./name".
    const std::string candidate = (d.empty() ? std::string(".") : d) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace cli_test
