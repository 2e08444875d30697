// htfabric verify BOARD...: run each board, check the result with the route verifier and against
// what the board expects; one line per board and one per failure. Exit status 1 when any board
// fails, 2 when any cannot be loaded.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/board_run.h"
#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/engine_choice.h"
#include "cli/exit_codes.h"
#include "cli/expectation_check.h"
#include "cli/output_file.h"

namespace htfabric::cli {
namespace {

int verify_one(const std::string& path, Engine engine) {
  LoadedBoard loaded = load_board_or_default(path);
  if (!loaded.board) {
    std::printf("ERROR %s: not a valid board file\n", path.c_str());
    std::fflush(stdout);
    print_diagnostics(loaded.errors, stderr);
    return EXIT_BAD_INPUT;
  }
  std::string error;
  RunOptions options;
  options.engine = engine;
  auto run = run_board(*loaded.board, loaded.label, options, &error);
  if (!run) {
    std::printf("ERROR %s\n", error.c_str());
    return EXIT_BAD_INPUT;
  }
  if (!run->view.engine.stop.empty()) {
    std::printf("FAIL  %s: the object engine stopped the run: %s\n", path.c_str(),
                run->view.engine.stop_message.c_str());
    return EXIT_CHECK_FAILED;
  }
  const ExpectationResult r = check_expectation(loaded.board->expect, run->view);
  const std::string& name = loaded.board->board.name;
  std::printf("%s  %s%s%s: %s\n", r.passed ? "PASS" : "FAIL", path.c_str(),
              name.empty() ? "" : " (", name.empty() ? "" : (name + ")").c_str(),
              r.summary.c_str());
  for (const auto& line : r.failures) std::printf("      %s\n", line.c_str());
  return r.passed ? EXIT_SUCCESS_STATUS : EXIT_CHECK_FAILED;
}

}  // namespace

void add_verify_command(CLI::App& app, int& status) {
  auto boards = std::make_shared<std::vector<std::string>>();
  auto engine = std::make_shared<std::string>("host");
  CLI::App* cmd =
      app.add_subcommand("verify", "Run each board and check the result with the route verifier");
  cmd->footer(
      "Each board must meet its \"expect\" key; without one it must complete, raise no error or "
      "fault event and pass every verifier check (requests, responses, broadcasts, config-maps, "
      "chains, links). One line per board, one per failure. Exit status: 0 every board passes, 1 "
      "any fails, 2 any cannot be loaded or standard output cannot be written.");
  cmd->add_option("BOARD", *boards, "Board files")->required();
  add_engine_option(cmd, engine.get());
  cmd->callback([boards, engine, &status] {
    const Engine chosen = parse_engine(*engine);
    if (const std::string problem = engine_problem(chosen); !problem.empty()) {
      std::fprintf(stderr, "htfabric verify: %s\n", problem.c_str());
      status = EXIT_BAD_INPUT;
      return;
    }
    int worst = EXIT_SUCCESS_STATUS;
    for (const auto& path : *boards) worst = worse_status(worst, verify_one(path, chosen));
    status = finish_standard_output("htfabric verify", worst);
  });
}

}  // namespace htfabric::cli
