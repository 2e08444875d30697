// Runs the built htfabric binary as a user would, from a scratch directory of board files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli_test {

struct ToolResult {
  int status = -1;       // exit status; -1 when the tool did not exit normally
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out, err;  // standard output and standard error
};

// A fresh directory under the system's temporary directory, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `text` to path()/name and returns that path.
  std::string write(const std::string& name, const std::string& text) const;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs `program` with `args` in `dir`, with the environment changed by `env` (a value replaces
// the variable). Standard input is empty.
ToolResult run_program(const std::string& program, const std::vector<std::string>& args,
                       const ScratchDir& dir, const std::map<std::string, std::string>& env = {});

// Runs htfabric itself.
ToolResult run_tool(const std::vector<std::string>& args, const ScratchDir& dir,
                    const std::map<std::string, std::string>& env = {});

// The full path of `name` on PATH, or "" when it is not installed.
std::string find_program(const std::string& name);

}  // namespace cli_test
