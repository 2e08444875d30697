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

// Which entry of the module a run calls: fabric_init, or fabric_init_checked, the same bring-up
// followed by a check that reads back what it programmed (--self-check).
enum class Entry { Plain, Checked };

// Instructions an object run may execute before the engine stops it.
constexpr uint64_t DEFAULT_INSTRUCTION_BUDGET = 100'000'000;

const char* engine_name(Engine engine);  // "host", "object"
bool object_engine_built();
const char* entry_name(Entry entry);  // "fabric_init", "fabric_init_checked"

// Adds --engine host|object to a subcommand.
void add_engine_option(CLI::App* command, std::string* value);
Engine parse_engine(const std::string& value);

// When `engine` cannot run in this build: the sentence to print (exit status 2). Empty otherwise.
std::string engine_problem(Engine engine);
// As engine_problem, and also when `engine` cannot call `entry` in this build.
std::string engine_problem(Engine engine, Entry entry);

// Adds --self-check (run fabric_init_checked) to a subcommand.
void add_self_check_flag(CLI::App* command, bool* value);

}  // namespace htfabric::cli
