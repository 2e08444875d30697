/*
 * Obtains a board from a named file, standard input or the built-in text, with both branches
 * filling one LoadResult so that warnings, board and errors are handled the same way afterwards.
 */
#include "cli/board_source.h"

#include "cli/default_board.h"

namespace htfabric::cli {

LoadedBoard load_board_or_default(const std::optional<std::string>& path) {
  LoadedBoard out;
  LoadResult loaded;
  if (path) {
    out.label = *path == STANDARD_INPUT_PATH ? std::string(STANDARD_INPUT_LABEL) : *path;
    loaded = load_board_file(*path);
  } else {
    out.label = std::string(DEFAULT_BOARD_LABEL);
    loaded = parse_board_text(default_board_text(), out.label);
  }
  // Pending standard output is pushed out first, so that warnings on standard error do not
  // overtake it on a shared terminal.
  std::fflush(stdout);
  print_diagnostics(loaded.warnings, stderr);
  out.board = std::move(loaded.board);
  out.errors = std::move(loaded.errors);
  return out;
}

void print_diagnostics(const std::vector<Diagnostic>& errors, std::FILE* to) {
  for (const auto& d : errors) std::fprintf(to, "%s\n", d.format().c_str());
}

}  // namespace htfabric::cli
