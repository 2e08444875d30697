// The random machines of the machine fuzz target, drawn from a stream of bytes: one to eight
// processors of either family, coherent links between random ends (sublinks, parallel links and
// links of a processor to itself included), random link figures and faults, chains of random
// devices (unit counts, capability lists, loops, faults), raw register noise, random platform
// topology lists, manual chain lists and hooks that answer from a script of bytes. The fuzz target
// and the tests that want many varied boards (the object engine's equivalence test) share them.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/machine.h"

namespace random_machine {

// The answers hooks give, drawn in call order from a script of fuzz bytes (cyclic, so that a run
// with many calls keeps answering deterministically).
class Script {
 public:
  explicit Script(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.empty()) bytes_.push_back(0);
  }
  uint8_t next() {
    const uint8_t b = bytes_[cursor_];
    cursor_ = (cursor_ + 1) % bytes_.size();
    return b;
  }
  uint16_t next16() { return static_cast<uint16_t>(next() | (next() << 8)); }

 private:
  std::vector<uint8_t> bytes_;
  size_t cursor_ = 0;
};

sim::Board random_board(FuzzedDataProvider& in);

// Manual chain lists for the manual_chain_list hook: both sections, each closed by FFh.
std::vector<std::vector<uint8_t>> chain_lists(FuzzedDataProvider& in);

// Called when a hook is asked with a value the module must never pass.
using Finding = void (*)(const std::string& what);

// Hooks that answer from the script; which are installed (the others NULL) is drawn from `in`.
// `s` and `lists` must outlive every run with these hooks.
sim::HookOverrides hooks(FuzzedDataProvider& in, Script& s,
                         const std::vector<std::vector<uint8_t>>& lists, Finding report);

}  // namespace random_machine
