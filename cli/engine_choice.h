// Which engine runs the module: the host build of the module (the default), or the firmware object
// htfabric_fw.o itself, emulated instruction by instruction. The object engine exists only in
// builds that produce the firmware object.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace htfabric::cli {

enum class Engine { Host, Object };

// Instructions an object run may execute before the engine stops it.
constexpr uint64_t DEFAULT_INSTRUCTION_BUDGET = 100'000'000;

const char* engine_name(Engine engine);  // "host", "object"
bool object_engine_built();

// Adds --engine host|object to a subcommand.
void add_engine_option(CLI::App* command, std::string* value);
Engine parse_engine(const std::string& value);

// When `engine` cannot run in this build: the sentence to print (exit status 2). Empty otherwise.
std::string engine_problem(Engine engine);

}  // namespace htfabric::cli
