// The boards the object engine is held to, and one run of a board by either engine: every example
// board, the four reference boards, and machines of the machine fuzz target's generator (random
// ones from a fixed seed, and its corpus), each with the hooks its run needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object_engine.h"
#include "random_machine.h"
#include "sim/machine.h"

namespace engine_test {

// What one run needs. The random machines' hooks answer from a script that advances with every
// call, so each run gets inputs of its own, made afresh.
struct RunInputs {
  sim::Board board;
  std::vector<std::vector<uint8_t>> lists;
  std::unique_ptr<random_machine::Script> script;
  sim::HookOverrides overrides;
};

struct BoardCase {
  std::string name;
  std::function<std::unique_ptr<RunInputs>()> inputs;
};

std::vector<BoardCase> example_boards();
std::vector<BoardCase> reference_boards();
// `count` random machines from a fixed seed; `report` is told of a hook asked with a value the
// module must never pass.
std::vector<BoardCase> random_boards(int count, uint32_t seed, random_machine::Finding report);
// The machine fuzz target's corpus (fuzz/corpus/machine): the machines its campaigns kept.
std::vector<BoardCase> corpus_boards(random_machine::Finding report);

struct EngineRun {
  std::unique_ptr<RunInputs> inputs;  // kept for the length of the run and the comparison
  std::unique_ptr<sim::Machine> machine;
  sim::RunResult result;
  htfabric::engine::ObjectRun object;  // object engine only
};

// `checked`: the run calls fabric_init_checked in place of fabric_init (the object's own, found by
// its symbol).
EngineRun run_host(const BoardCase& c, bool checked = false);
EngineRun run_object(const BoardCase& c, htfabric::engine::ObjectEngine& engine,
                     bool checked = false);

}  // namespace engine_test
