// One run of the module on a simulated machine by the chosen engine.
#pragma once

#include "cli/engine_choice.h"
#include "cli/engine_view.h"
#include "sim/machine.h"

namespace htfabric::cli {

// The machine's run (sim::Machine::run) through `engine`; `view` says how it went. The object
// engine keeps one emulated processor per thread and reuses it from run to run.
sim::RunResult run_module(sim::Machine& machine, Engine engine, EngineView* view);

}  // namespace htfabric::cli
