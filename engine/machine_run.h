// The object engine on a simulated machine: sim::Machine::run with the object's fabric_init (or
// another of its functions) as the entry, so that the machine is the platform, the board's
// PlatformConfig answers the hooks, and a halt is recorded exactly as a host run records it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/object_engine.h"
#include "sim/machine.h"

namespace htfabric::engine {

sim::RunResult run_on_machine(sim::Machine& machine, ObjectEngine& engine,
                              const sim::HookOverrides& overrides, ObjectRun* run);

// As run_on_machine, with the object's entry at `address` (fabric_init_checked) in place of
// fabric_init.
sim::RunResult run_entry_on_machine(sim::Machine& machine, ObjectEngine& engine, uint32_t address,
                                    const sim::HookOverrides& overrides, ObjectRun* run);

// Any function of the object, with 32-bit arguments, on the machine.
sim::RunResult run_function_on_machine(sim::Machine& machine, ObjectEngine& engine,
                                       uint32_t address, const std::vector<uint32_t>& arguments,
                                       ObjectRun* run);

}  // namespace htfabric::engine
