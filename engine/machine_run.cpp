#include "engine/machine_run.h"

#include "platform/platform.h"

namespace htfabric::engine {
namespace {

// The host halt records the halt and jumps back into Machine::run, past this frame: it is called
// last, once the engine's run has ended and nothing here is left to destroy.
void halt_as_the_host_does(const ObjectRun& run) {
  if (run.stop == Stop::Halted) platform_halt(run.halt_address);
}

}  // namespace

sim::RunResult run_on_machine(sim::Machine& machine, ObjectEngine& engine,
                              const sim::HookOverrides& overrides, ObjectRun* run) {
  return machine.run(overrides, [&engine, run](const PlatformConfig* config) {
    *run = engine.run_fabric_init(config);
    halt_as_the_host_does(*run);
  });
}

sim::RunResult run_entry_on_machine(sim::Machine& machine, ObjectEngine& engine, uint32_t address,
                                    const sim::HookOverrides& overrides, ObjectRun* run) {
  return machine.run(overrides, [&engine, address, run](const PlatformConfig* config) {
    *run = engine.run_entry(address, config);
    halt_as_the_host_does(*run);
  });
}

sim::RunResult run_function_on_machine(sim::Machine& machine, ObjectEngine& engine,
                                       uint32_t address, const std::vector<uint32_t>& arguments,
                                       ObjectRun* run) {
  return machine.run({}, [&](const PlatformConfig* config) {
    *run = engine.run_function(address, arguments, config);
    halt_as_the_host_does(*run);
  });
}

}  // namespace htfabric::engine
