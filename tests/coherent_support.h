// Shared by the coherent-phase tests: boards wired from a list of links, the coherent phase run on
// the simulated machine with a FabricState the test can inspect, and event helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "coherent/coherent.h"
#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "family/operations.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace coherent_test {

// A physical coherent link between (position a, link la) and (position b, link lb).
struct Wire {
  int a;
  uint8_t la;
  int b;
  uint8_t lb;
};

inline sim::Board wire_board(sim::Family family, int processors, const std::vector<Wire>& wires) {
  sim::BoardBuilder builder(family);
  builder.processors(processors);
  for (const Wire& w : wires) builder.link(w.a, w.la, w.b, w.lb);
  return builder.build();
}

// The state fabric_init sets up before the coherent phase, on the machine's platform.
struct Phase {
  htfabric::FamilyOps ops;
  htfabric::FabricState state;

  void prepare(sim::Machine& machine) {
    std::memset(&ops, 0, sizeof ops);
    std::memset(&state, 0, sizeof state);
    htfabric::select_family_ops(0, &ops);
    state.config = machine.platform_config();
    state.ops = &ops;
    state.node_limit = ops.max_nodes;
    ops.check_node_capacity(0, &state, &ops);
  }

  // Runs `step` (init_coherent by default) inside the machine after preparing the state.
  sim::Outcome run(sim::Machine& machine, const std::function<void(htfabric::FabricState*)>& step =
                                              htfabric::init_coherent) {
    return machine.call([&] {
      prepare(machine);
      step(&state);
    });
  }

  const htfabric::PortRecord& near_end(int pair) const { return state.ports[2 * pair]; }
  const htfabric::PortRecord& far_end(int pair) const { return state.ports[2 * pair + 1]; }
};

inline std::vector<uint32_t> event_codes(const std::vector<sim::Event>& events) {
  std::vector<uint32_t> codes;
  for (const auto& e : events) codes.push_back(e.code);
  return codes;
}

inline std::vector<sim::Event> events_with(const std::vector<sim::Event>& events, uint32_t code) {
  std::vector<sim::Event> found;
  for (const auto& e : events)
    if (e.code == code) found.push_back(e);
  return found;
}

// The node numbers the processors hold, by position.
inline std::vector<int> node_numbers(const sim::Machine& machine) {
  std::vector<int> numbers;
  for (int p = 0; p < machine.processor_count(); ++p) numbers.push_back(machine.node_number(p));
  return numbers;
}

// Routing-table entry for destination d (F0:40h + 4d) of the processor at a position.
inline uint32_t route_entry(const sim::Machine& machine, int position, int destination) {
  return machine.reg(position, 0, static_cast<uint16_t>(0x40 + 4 * destination));
}

}  // namespace coherent_test
