/*
 * Renders a finished run and delivers it as a string or a file, choosing the form by the path's
 * extension. Text, JSON, DOT and lspci output go straight to `replace_file`, while SVG and PNG are
 * made by a Graphviz child process that reads DOT source from a pipe and writes a temporary file,
 * which is committed only after the child succeeds. `output_problem` makes the same choice of form
 * in advance, along with checks of Graphviz and the directory, so that a caller can refuse a path
 * before running anything. Nothing is kept between calls, but making a picture changes the
 * process-wide SIGPIPE handling for a moment.
 */
#include "cli/report_output.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/output_file.h"

// The child started below gets the tool's own environment through this.
extern char** environ;

namespace htfabric::cli {
namespace {

constexpr const char* GRAPHVIZ_PROGRAM = "dot";
constexpr int JSON_INDENT = 2;

// Gives the extension with its dot, in lower case: "a/b.SVG" gives ".svg". A dot before the last
// slash belongs to a directory, so "out.d/report" gives "".
std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  // tolower is undefined for negative values other than EOF, so the character is taken as unsigned
  // char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The Graphviz program as found on PATH, or "" when it is not installed.
std::string find_graphviz() {
  const char* env = std::getenv("PATH");
  // The fallback is for an unset PATH only. One that is set but empty counts as a single empty
  // entry, the current directory.
  const std::string_view dirs = env != nullptr ? env : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets the empty entry after a trailing colon be tried: with "/bin:" the second round
  // starts at 5, the length, and looks in ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    // An empty entry of PATH means the current directory.
    std::string candidate(end > start ? dirs.substr(start, end - start) : std::string_view("."));
    candidate += '/';
    candidate += GRAPHVIZ_PROGRAM;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs `dot -T<format> -o TEMPORARY` with the picture's source on its standard input, then puts
// the temporary file in place of PATH. The path goes to the program as one argument of its own,
// never through a shell.
bool write_through_graphviz(const std::string& path, const char* format, const std::string& source,
                            std::string* error) {
  const std::string program = find_graphviz();
  if (program.empty()) {
    *error = "cannot write " + path + ": Graphviz's `dot` is not installed";
    return false;
  }
  // Taken before the child starts, so that a target that cannot be replaced costs no process.
  // Returning without `commit` leaves the target alone.
  auto replacement = FileReplacement::begin(path, error);
  if (!replacement) return false;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    *error = std::string("cannot start Graphviz: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the read end of the pipe becomes standard input, after which both original
  // descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // The child must not keep the write end: as long as it held a writer itself, it would not see
  // the end of its input and would wait forever.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::string type_arg = "-T";
  type_arg.append(format);
  std::string out_flag = "-o";
  std::string out_path = replacement->temporary_path();
  std::string program_arg = program;
  // posix_spawn takes pointers to non-const characters, hence the local strings, which have to
  // outlive the call.
  char* argv[] = {program_arg.data(), type_arg.data(), out_flag.data(), out_path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  // posix_spawn returns the error number itself and need not set errno, so the message is made
  // from `spawned`.
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    *error = "cannot start " + program + ": " + std::strerror(spawned);
    return false;
  }
  // A program that dies early must not take the tool with it through SIGPIPE.
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  bool write_failed = false;
  while (done < source.size()) {
    // The parent has closed its read end, so once the child is gone this fails with EPIPE, SIGPIPE
    // being ignored. A write may also take only part of the source; `done` carries the rest into
    // the next round.
    const ssize_t n = ::write(pipe_fds[1], source.data() + done, source.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(pipe_fds[1]);
  std::signal(SIGPIPE, previous);
  int status = 0;
  // The write end is closed by now, which lets the program see the end of its input and finish;
  // waiting before that would block both sides. The wait also happens after a failed write, so
  // that the child is reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success takes all three: the whole source was written, the child exited by itself and not by a
  // signal, and its exit code is 0.
  if (write_failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "Graphviz could not write " + path;
    return false;
  }
  return replacement->commit(error);
}

}  // namespace

// The trace is borrowed from `run.machine`, which is touched only when the run was traced; a null
// trace tells both renderers to leave that part out. `style` matters to the text form alone.
std::string render_report(const BoardRun& run, ReportFormat format, const TextStyle& style) {
  const std::vector<sim::Access>* trace = run.traced ? &run.machine->trace() : nullptr;
  if (format == ReportFormat::Json)
    return render_json_report(run.view, trace, run.trace_scope).dump(JSON_INDENT) + "\n";
  return render_text_report(run.view, trace, style, run.trace_scope);
}

TextStyle stdout_style() {
  TextStyle style;
  // An empty NO_COLOR counts as unset. A missing TERM does not turn colour off; only the value
  // "dumb" does.
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  style.color = ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0') &&
                !(term != nullptr && std::strcmp(term, "dumb") == 0);
  return style;
}

std::optional<OutputKind> output_kind(const std::string& path) {
  const std::string ext = lower_extension(path);
  if (ext == ".txt") return OutputKind::Text;
  if (ext == ".json") return OutputKind::Json;
  if (ext == ".dot") return OutputKind::Dot;
  if (ext == ".svg") return OutputKind::Svg;
  if (ext == ".png") return OutputKind::Png;
  if (ext == ".lspci") return OutputKind::Lspci;
  return std::nullopt;
}

// Checks from the cheapest to the most specific and reports the first problem found. It looks
// without creating anything, so a later write can still fail and has its own error.
std::optional<std::string> output_problem(const std::string& path) {
  // This must come before the extension is looked at, since "-" has none and would be refused.
  if (path == STANDARD_OUTPUT_PATH) return std::nullopt;
  const auto kind = output_kind(path);
  if (!kind) {
    return "cannot tell the form of " + path +
           " from its extension: expected .txt, .json, .dot, .svg, .png or .lspci";
  }
  if ((*kind == OutputKind::Svg || *kind == OutputKind::Png) && find_graphviz().empty()) {
    return "cannot write " + path +
           ": pictures need Graphviz's `dot`, which is not installed (on Debian: apt-get "
           "install graphviz); -o FILE.dot writes the picture's source instead";
  }
  // The file is written beside its target and renamed, so its directory must take new files.
  const size_t slash = path.find_last_of('/');
  // The three cases are "x.json" giving ".", "/x.json" giving "/" and "a/x.json" giving "a". The
  // root needs its own case because the part before its slash is empty.
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "cannot write " + path + ": there is no directory " + directory;
  }
  // Making an entry in a directory takes both write and search permission.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return "cannot write " + path + ": the directory " + directory +
           " does not take new files: " + std::strerror(errno);
  }
  return std::nullopt;
}

bool write_output(const std::string& path, const BoardRun& run, std::string* error) {
  const auto kind = output_kind(path);
  if (!kind) {
    *error = *output_problem(path);
    return false;
  }
  switch (*kind) {
    case OutputKind::Text:
      // Files get a default style, not that of `stdout_style`, so their content does not depend on
      // the terminal the tool runs in.
      return replace_file(path, render_report(run, ReportFormat::Text, TextStyle{}), error);
    case OutputKind::Json:
      return replace_file(path, render_report(run, ReportFormat::Json, TextStyle{}), error);
    case OutputKind::Dot:
      return replace_file(path, render_dot(run.view), error);
    case OutputKind::Svg:
      return write_through_graphviz(path, "svg", render_dot(run.view), error);
    case OutputKind::Png:
      return write_through_graphviz(path, "png", render_dot(run.view), error);
    case OutputKind::Lspci:
      // The dump reads registers from the machine itself, beyond what the view holds, so
      // `run.machine` has to be present here even for an untraced run.
      return replace_file(path, render_lspci_dump(run.view, *run.machine), error);
  }
  return false;
}

}  // namespace htfabric::cli
