// How a run was carried out: by the host build of the module or by the emulated firmware object,
// and, for the object, what it cost and how it ended.
#pragma once

#include <cstdint>
#include <string>

#include "cli/engine_choice.h"

namespace htfabric::cli {

struct EngineView {
  Entry entry = Entry::Plain;  // the module's entry the run called
  bool object = false;         // false: the host engine, none of the rest applies
  uint64_t instructions = 0;   // executed by the object
  uint32_t stack_bytes = 0;    // deepest stack use, the entry's return address included
  // Empty when the object ended as the module does (returned, or halted through the platform);
  // otherwise why the emulation stopped ("memory-fault", "instruction-budget", ...).
  std::string stop;
  std::string stop_message;  // one sentence, with EIP
  uint32_t stop_eip = 0;
};

}  // namespace htfabric::cli
