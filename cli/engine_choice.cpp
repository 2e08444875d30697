/*
 * Turns the --engine and --self-check options into values, and tells whether this build can run
 * the chosen pair. A command registers the options, converts the parsed text with parse_engine,
 * then asks engine_problem before running a board. A compile-time macro decides whether the
 * firmware image is consulted at all.
 */
#include "cli/engine_choice.h"

#include <CLI/CLI.hpp>

#if HTFABRIC_OBJECT_ENGINE
#include "engine/firmware_image.h"
#endif

namespace htfabric::cli {

const char* engine_name(Engine engine) {
  return engine == Engine::Object ? "object" : "host";
}

bool object_engine_built() {
  // The macro is used as an expression, so the build must define it with a value, even when that
  // is 0.
  return HTFABRIC_OBJECT_ENGINE != 0;
}

// Also the symbol looked up in the firmware object, so the strings must match its function names
// exactly.
const char* entry_name(Entry entry) {
  return entry == Entry::Checked ? "fabric_init_checked" : "fabric_init";
}

void add_engine_option(CLI::App* command, std::string* value) {
  command
      ->add_option("--engine", *value,
                   "Run the module as the host build (host) or as the firmware object "
                   "htfabric_fw.o, emulated instruction by instruction (object); the object "
                   "engine adds the instructions executed and the stack used to the report")
      ->check(CLI::IsMember({"host", "object"}))
      ->capture_default_str();
}

Engine parse_engine(const std::string& value) {
  // Other text falls back to the host; the option's own check has already refused unknown names.
  return value == "object" ? Engine::Object : Engine::Host;
}

std::string engine_problem(Engine engine) {
  if (engine == Engine::Object && !object_engine_built()) {
    return "--engine object needs the firmware object, and this build has none "
           "(it was configured with HTFABRIC_FIRMWARE=OFF, as the sanitize and fuzz presets are)";
  }
  return "";
}

std::string engine_problem(Engine engine, [[maybe_unused]] Entry entry) {
  if (std::string problem = engine_problem(engine); !problem.empty()) return problem;
#if HTFABRIC_OBJECT_ENGINE
  if (engine == Engine::Object &&
      !htfabric::engine::shipped_firmware_image().symbol(entry_name(entry))) {
    return std::string("--self-check with --engine object needs ") + entry_name(entry) +
           " in the firmware object, and the object of this build has no such function";
  }
#else
  (void)entry;  // without the object engine only the host runs, and it has every entry
#endif
  return "";
}

void add_self_check_flag(CLI::App* command, bool* value) {
  command->add_flag("--self-check", *value,
                    "Run fabric_init_checked: the same bring-up, then a check that reads back what "
                    "it programmed and walks the routes as read back, raising an event for every "
                    "difference");
}

}  // namespace htfabric::cli
