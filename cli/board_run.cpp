/*
 * Turns a loaded board into a finished run, and a finished run into an exit status. Two machines
 * are built from the same board, but the module runs on the first only; the view is built last,
 * because it needs both machines and the run's result.
 */
#include "cli/board_run.h"

#include "cli/engine_run.h"
#include "cli/exit_codes.h"

namespace htfabric::cli {

std::optional<BoardRun> run_board(const BoardFile& board, const std::string& label,
                                  const RunOptions& options, std::string* error) {
  BoardRun run;
  try {
    sim::MachineOptions machine_options;
    machine_options.trace = options.trace;
    machine_options.fault = options.fault;
    run.machine = std::make_unique<sim::Machine>(board.board, machine_options);
    sim::MachineOptions reset_options;
    reset_options.trace = false;
    run.reset = std::make_unique<sim::Machine>(board.board, reset_options);
  } catch (const sim::BoardError& e) {
    // Only building the machines is guarded: a BoardError thrown later, while the module runs,
    // would pass to the caller.
    if (error) *error = label + ": the simulator cannot build this board: " + e.what();
    return std::nullopt;
  }
  EngineView engine;
  run.result =
      run_module(*run.machine, options.engine, &engine, options.instruction_budget, options.entry);
  run.traced = options.trace;
  run.trace_scope = options.trace_scope;
  run.view = build_fabric_view(*run.machine, *run.reset, run.result, board, label);
  // run_status reads the engine's stop reason from the view, so without this copy a stopped run
  // could exit with success.
  run.view.engine = engine;
  return run;
}

int run_status(const BoardRun& run) {
  if (run.result.outcome == sim::Outcome::Halted || !run.view.verify.passed ||
      !run.view.engine.stop.empty()) {
    return EXIT_CHECK_FAILED;
  }
  return EXIT_SUCCESS_STATUS;
}

}  // namespace htfabric::cli
