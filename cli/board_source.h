// Where a subcommand's board comes from: a board file, or the built-in default board when no file
// is named. Loading never runs anything; a board with errors comes back with its diagnostics.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_file.h"

namespace htfabric::cli {

struct LoadedBoard {
  std::optional<BoardFile> board;  // set exactly when `errors` is empty
  std::string label;               // the file name, or the built-in board's label
  std::vector<Diagnostic> errors;
};

// `path` empty: the built-in default board; "-": standard input. The board's warnings go to
// standard error as it is loaded, one "FILE:LINE:COL: warning: /pointer: message" line each; its
// errors are left to the caller.
LoadedBoard load_board_or_default(const std::optional<std::string>& path);

// One "FILE:LINE:COL: error: /pointer: message" line per diagnostic (or "warning:").
void print_diagnostics(const std::vector<Diagnostic>& errors, std::FILE* to);

}  // namespace htfabric::cli
