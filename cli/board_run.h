// One simulated run of a board, kept whole for the reports: the machine after the run, a second
// machine of the same board left at power-on (the reset values the reports compare against), the
// run's result, and the decoded view every report form is rendered from.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/board_file.h"
#include "cli/engine_choice.h"
#include "cli/fabric_view.h"
#include "cli/report.h"
#include "sim/machine.h"

namespace htfabric::cli {

struct RunOptions {
  bool trace = false;  // record every access, for the trace forms of the report
  TraceScope trace_scope = TraceScope::All;  // what those forms show
  std::optional<sim::AccessFault> fault;     // one configuration access read as all ones or dropped
  Engine engine = Engine::Host;
  Entry entry = Entry::Plain;
  uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET;  // object engine only
};

struct BoardRun {
  std::unique_ptr<sim::Machine> machine;
  std::unique_ptr<sim::Machine> reset;
  sim::RunResult result;
  FabricView view;
  bool traced = false;
  TraceScope trace_scope = TraceScope::All;
};

// Builds the machine, runs the module on it, runs the route verifier and builds the view. A board
// that the simulator cannot build gives nullopt and the reason in `error` (the loader catches
// these first, so this is a last guard rather than the usual path).
std::optional<BoardRun> run_board(const BoardFile& board, const std::string& label,
                                  const RunOptions& options, std::string* error);

// The exit status of a run on its own: 1 when the module halted, a verifier check failed or the
// object engine stopped the run.
int run_status(const BoardRun& run);

}  // namespace htfabric::cli
