// htfabric board --effective [FILE]: the board with every default filled in.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/output_file.h"

namespace htfabric::cli {
namespace {

constexpr int JSON_INDENT = 2;

struct BoardCommandOptions {
  std::string board;
  bool effective = false;
};

}  // namespace

void add_board_command(CLI::App& app, int& status) {
  // The callback runs during parsing, after this function has returned, so the options are shared
  // with it by pointer. `status` is held by reference and must outlive the parse.
  auto o = std::make_shared<BoardCommandOptions>();
  CLI::App* cmd =
      app.add_subcommand("board", "Print a board with every default filled in (--effective)");
  cmd->footer(
      "The output is itself a board file that loads back to the same board. Exit status: 0 "
      "success, 2 bad usage, a bad board file or a failed write to standard output.");
  CLI::Option* board = cmd->add_option(
      "FILE", o->board, "Board file (- reads standard input; default: the built-in board)");
  cmd->add_flag("--effective", o->effective, "Fill in every default")->required();
  cmd->callback([o, board, &status] {
    // The option's count decides, not whether the string is empty, so that an explicitly given
    // name is never silently replaced by the built-in board.
    LoadedBoard loaded =
        load_board_or_default(board->count() ? std::optional(o->board) : std::nullopt);
    if (!loaded.board) {
      print_diagnostics(loaded.errors, stderr);
      status = EXIT_BAD_INPUT;
      return;
    }
    // The text is built whole before anything is written, and warnings go to standard error, so
    // standard output carries nothing but the JSON.
    const std::string text = effective_board(*loaded.board).dump(JSON_INDENT) + "\n";
    std::string error;
    status = EXIT_SUCCESS_STATUS;
    if (!write_standard_output(text, &error)) {
      std::fprintf(stderr, "htfabric board: %s\n", error.c_str());
      status = EXIT_WRITE_FAILED;
    }
  });
}

}  // namespace htfabric::cli
