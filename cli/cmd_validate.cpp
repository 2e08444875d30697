// htfabric validate BOARD...: check board files without running them.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/output_file.h"

namespace htfabric::cli {

void add_validate_command(CLI::App& app, int& status) {
  // Shared with the callback, because the parser fills the list after this function returns.
  auto boards = std::make_shared<std::vector<std::string>>();
  CLI::App* cmd = app.add_subcommand("validate", "Check board files without running them");
  cmd->footer(
      "Every error is reported as FILE:LINE:COL: error: /json/pointer: what was expected, and "
      "every warning (a board that will lose something when it runs) as FILE:LINE:COL: warning: "
      "/json/pointer: what will be lost. Exit status: 0 every file is valid, warnings or not, 2 "
      "any has an error or standard output cannot be written.");
  cmd->add_option("BOARD", *boards, "Board files (- reads standard input)")->required();
  cmd->callback([boards, &status] {
    int worst = EXIT_SUCCESS_STATUS;
    // An invalid file does not end the loop, so one call reports on all the files; the bad status,
    // once set, is not reset by a later valid file.
    for (const auto& path : *boards) {
      LoadedBoard loaded = load_board_or_default(path);
      if (loaded.board) {
        std::printf("%s: ok\n", loaded.label.c_str());
        continue;
      }
      // Pushes out the buffered ok lines first, so they stay ahead of these diagnostics when both
      // streams share a destination.
      std::fflush(stdout);
      print_diagnostics(loaded.errors, stderr);
      worst = EXIT_BAD_INPUT;
    }
    // The status passes through here last, so that a failed write to standard output can still
    // change it.
    status = finish_standard_output("htfabric validate", worst);
  });
}

}  // namespace htfabric::cli
