/*
 * Runs the module once on the given machine, either as host code or in the emulator, and fills the
 * view with how the run went. The view is reset first, so nothing from an earlier run remains. An
 * emulator stop is reported through the view, while a combination the build cannot run throws.
 */
#include "cli/engine_run.h"

#include <memory>
#include <optional>
#include <stdexcept>

#if HTFABRIC_OBJECT_ENGINE
#include "engine/machine_run.h"

static_assert(htfabric::cli::DEFAULT_INSTRUCTION_BUDGET ==
              htfabric::engine::DEFAULT_INSTRUCTION_BUDGET);
#endif

namespace htfabric::cli {

sim::RunResult run_module(sim::Machine& machine, Engine engine, EngineView* view,
                          uint64_t instruction_budget, Entry entry) {
  *view = EngineView{};
  view->entry = entry;
  if (engine == Engine::Host) {
    if (entry == Entry::Plain) return machine.run();
    return machine.run({}, [](const PlatformConfig* config) { fabric_init_checked(config); });
  }
#if HTFABRIC_OBJECT_ENGINE
  // One emulator per thread, created on first use and reused by later runs. If creation throws,
  // the pointer stays null and the next call tries again.
  thread_local std::unique_ptr<htfabric::engine::ObjectEngine> object;
  view->object = true;
  if (!object) {
    try {
      object = std::make_unique<htfabric::engine::ObjectEngine>();
    } catch (const std::exception& e) {
      // The emulator could not be set up: nothing ran.
      view->stop = "engine-error";
      view->stop_message = e.what();
      return sim::RunResult{};
    }
  }
  // Set on each call because the emulator is reused.
  object->set_instruction_budget(instruction_budget);
  htfabric::engine::ObjectRun run;
  sim::RunResult result;
  if (entry == Entry::Plain) {
    result = htfabric::engine::run_on_machine(machine, *object, {}, &run);
  } else {
    const std::optional<uint32_t> address = object->image().symbol(entry_name(entry));
    // Callers are expected to have asked engine_problem first.
    if (!address) throw std::logic_error(engine_problem(engine, entry));
    result = htfabric::engine::run_entry_on_machine(machine, *object, *address, {}, &run);
  }
  view->instructions = run.instructions;
  view->stack_bytes = run.stack_bytes;
  if (run.failed()) {
    view->stop = htfabric::engine::stop_name(run.stop);
    view->stop_message = run.message;
    view->stop_eip = run.eip;
  }
  return result;
#else
  (void)instruction_budget;
  throw std::logic_error(engine_problem(engine));
#endif
}

}  // namespace htfabric::cli
