#include "cli/engine_choice.h"

#include <CLI/CLI.hpp>

namespace htfabric::cli {

const char* engine_name(Engine engine) {
  return engine == Engine::Object ? "object" : "host";
}

bool object_engine_built() {
  return HTFABRIC_OBJECT_ENGINE != 0;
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
  return value == "object" ? Engine::Object : Engine::Host;
}

std::string engine_problem(Engine engine) {
  if (engine == Engine::Object && !object_engine_built()) {
    return "--engine object needs the firmware object, and this build has none "
           "(it was configured with HTFABRIC_FIRMWARE=OFF, as the sanitize and fuzz presets are)";
  }
  return "";
}

}  // namespace htfabric::cli
