// Where the tool's output goes and what happens when it cannot get there: a failed write to
// standard output or to a file is a message and status 2, a file is replaced whole or not at all,
// and --format agrees with the files' extensions or the command is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

// Runs the tool through the shell, `prologue` (a redirection or a limit) applying to it alone.
ToolResult run_tool_in_shell(const std::string& prologue, const std::vector<std::string>& args,
                             const ScratchDir& dir, const std::string& redirect = "") {
  std::vector<std::string> shell_args{"-c", prologue + " exec \"$0\" \"$@\" " + redirect,
                                      HTFABRIC_TOOL};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return run_program("sh", shell_args, dir);
}

std::vector<std::string> entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permissions(const std::string& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
  return s.st_mode & 0777;
}

TEST(CliOutput, AFullStandardOutputIsAnErrorForEveryCommand) {
  ScratchDir dir;
  dir.write("pair.json", SOUND_LINE_BOARD);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* prefix;
  } cases[] = {
      {"run json", {"run", "--format", "json"}, "htfabric run: "},
      {"run text", {"run"}, "htfabric run: "},
      {"run -o -", {"run", "-o", "-", "-o", "r.dot"}, "htfabric run: "},
      {"sweep", {"sweep", "--jobs", "1"}, "htfabric sweep: "},
      {"board", {"board", "--effective"}, "htfabric board: "},
      {"verify", {"verify", "pair.json"}, "htfabric verify: "},
      {"validate", {"validate", "pair.json"}, "htfabric validate: "},
      {"help", {"run", "--help"}, "htfabric: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = run_tool_in_shell("", c.args, dir, ">/dev/full");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string(c.prefix) + "cannot write standard output: No space left"),
              std::string::npos)
        << r.err;
  }
}

TEST(CliOutput, AFileIsReplacedWholeOrLeftAsItWas) {
  ScratchDir dir;
  dir.write("r.json", "the old report\n");
  // A file size limit below the report's size: the write fails part way.
  const ToolResult limited = run_tool_in_shell("ulimit -f 4;", {"run", "-o", "r.json"}, dir);
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.err, "htfabric run: cannot write r.json: File too large\n");
  EXPECT_EQ(dir.read("r.json"), "the old report\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"r.json"}) << "a temporary file was left";

  // A target that is a directory is found when the report is written, after the run.
  std::filesystem::create_directory(dir.file("d.json"));
  const ToolResult directory = run_tool({"run", "-o", "d.json"}, dir);
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.err, "htfabric run: cannot write d.json: it is a directory\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("d.json")));

  // A directory that does not exist is found before anything runs.
  const ToolResult missing = run_tool({"run", "-o", "r.txt", "-o", "no/r.json"}, dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "htfabric run: cannot write no/r.json: there is no directory no\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"d.json", "r.json"}));

  // A directory that takes no new files (permissions do not stop the superuser).
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir.file("locked"));
    dir.write("locked/r.json", "kept\n");
    ::chmod(dir.file("locked").c_str(), 0555);
    const ToolResult locked = run_tool({"run", "-o", "locked/r.json"}, dir);
    ::chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("does not take new files"), std::string::npos) << locked.err;
    EXPECT_EQ(dir.read("locked/r.json"), "kept\n");
  }

  // Written whole: the new report, no temporary file left.
  ASSERT_EQ(run_tool({"run", "-o", "r.json"}, dir).status, 0);
  EXPECT_EQ(json::parse(dir.read("r.json"))["format"], "htfabric-report");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"d.json", "r.json"}));
}

TEST(CliOutput, AReplacedFileKeepsItsPermissionsAndItsLinks) {
  ScratchDir dir;
  dir.write("old.txt", "old\n");
  ::chmod(dir.file("old.txt").c_str(), 0640);
  std::filesystem::create_symlink("target.dot", dir.file("link.dot"));
  dir.write("target.dot", "old\n");
  const ToolResult r = run_tool_in_shell(
      "umask 077;", {"run", "-o", "old.txt", "-o", "new.txt", "-o", "link.dot"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(permissions(dir.file("old.txt")), 0640u);
  EXPECT_EQ(permissions(dir.file("new.txt")), 0600u);  // a new file: as the umask leaves it
  EXPECT_EQ(dir.read("old.txt"), dir.read("new.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.dot")));
  EXPECT_NE(dir.read("target.dot").find("graph"), std::string::npos);

  const ToolResult open = run_tool_in_shell("umask 022;", {"run", "-o", "open.txt"}, dir);
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(permissions(dir.file("open.txt")), 0644u);
}

TEST(CliOutput, FormatNamesStandardOutputAndMustAgreeWithTheFiles) {
  ScratchDir dir;
  const std::string text = run_tool({"run"}, dir).out;
  const std::string report = run_tool({"run", "--format", "json"}, dir).out;
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(report.empty());

  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* refusal;  // "" when the command runs
  } cases[] = {
      {"json format, text file",
       {"run", "--format", "json", "-o", "r.txt"},
       "which its extension makes text"},
      {"text format, json file",
       {"run", "--format", "text", "-o", "r.json"},
       "which its extension makes json"},
      {"json format, picture only",
       {"run", "--format", "json", "-o", "r.dot"},
       "none is a .json report"},
      {"json format, json and picture",
       {"run", "--format", "json", "-o", "r.json", "-o", "r.dot"},
       ""},
      {"no format, any file", {"run", "-o", "r.txt"}, ""},
      {"standard output among the files",
       {"run", "--format", "json", "-o", "-", "-o", "r.txt"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : entries(dir)) std::filesystem::remove(dir.file(name));
    const ToolResult r = run_tool(c.args, dir);
    if (*c.refusal != '\0') {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("add -o -"), std::string::npos) << r.err;
      EXPECT_TRUE(entries(dir).empty()) << "a refused command wrote a file";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    if (dir.exists("r.txt")) {
      EXPECT_EQ(dir.read("r.txt"), text);
    }
    if (dir.exists("r.json")) {
      EXPECT_EQ(dir.read("r.json"), report);
    }
  }
  // "-o -" is standard output in the form of --format, written once however often it is named.
  const ToolResult twice = run_tool({"run", "--format", "json", "-o", "-", "-o", "-"}, dir);
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out, report);
}

}  // namespace
}  // namespace cli_test
