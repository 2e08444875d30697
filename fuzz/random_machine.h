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

  // Set by a hook that answered with a value of its own (bus numbers, a chain list, an override,
  // a limit, a link to leave alone) rather than leaving the module's choice: what follows from
  // that answer is the platform's doing.
  void note_forced() { forced_ = true; }
  bool forced() const { return forced_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t cursor_ = 0;
  bool forced_ = false;
};

// Hardware that misbehaves: raw register noise, and a family 10h machine whose processor offers no
// extended register numbers (real ones all do), so that each access to a register above FFh lands
// on the register of the same low eight bits. With `misbehaving` false both are drawn as ever but
// left out of the board, so that an input makes the same machine with or without them.
sim::Board random_board(FuzzedDataProvider& in, bool misbehaving = true);

// False for a family 10h board (processor 0 of family 10h) without extended configuration access.
bool offers_extended_access(const sim::Board& b);
// The board holds raw register noise or does not offer the extended access its family has.
bool misbehaves(const sim::Board& b);

// Manual chain lists for the manual_chain_list hook: both sections, each closed by FFh.
std::vector<std::vector<uint8_t>> chain_lists(FuzzedDataProvider& in);

// Called when a hook is asked with a value the module must never pass.
using Finding = void (*)(const std::string& what);

// Hooks that answer from the script; which are installed (the others NULL) is drawn from `in`.
// `s` and `lists` must outlive every run with these hooks.
sim::HookOverrides hooks(FuzzedDataProvider& in, Script& s,
                         const std::vector<std::vector<uint8_t>>& lists, Finding report);

}  // namespace random_machine
