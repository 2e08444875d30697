// One run of the module on a simulated machine by the chosen engine.
#pragma once

#include "cli/engine_choice.h"
#include "cli/engine_view.h"
#include "sim/machine.h"

namespace htfabric::cli {

// The machine's run (sim::Machine::run) through `engine`; `view` says how it went. The object
// engine keeps one emulated processor per thread and reuses it from run to run.
// `instruction_budget` bounds an object run (the host engine has none). `entry` is the module's
// entry the run calls; an object without it is refused before this (engine_problem).
sim::RunResult run_module(sim::Machine& machine, Engine engine, EngineView* view,
                          uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET,
                          Entry entry = Entry::Plain);

}  // namespace htfabric::cli
