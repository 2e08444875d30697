// A board's machine with the chain phase's working records around it, so that tests can run
// init_chain or init_chains alone and look at what they recorded and programmed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chains/chains.h"
#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace chain_test {

// An event as "2006h: 04 00 02 01" (code, then the whole record, length byte first).
inline std::string describe(uint32_t code, const std::vector<uint8_t>& record) {
  char text[16];
  std::snprintf(text, sizeof text, "%04Xh:", static_cast<unsigned>(code));
  std::string s = text;
  for (uint8_t b : record) {
    std::snprintf(text, sizeof text, " %02X", b);
    s += text;
  }
  return s;
}

inline std::string event(uint32_t code, std::vector<uint8_t> fields) {
  fields.insert(fields.begin(), static_cast<uint8_t>(fields.size() + 1));
  return describe(code, fields);
}

// Configuration map entry: subordinate 31:24, secondary 23:16, link 10:8, node 6:4, enable 1:0.
inline uint32_t map_entry(uint8_t secondary, uint8_t subordinate, uint8_t node, uint8_t link) {
  return static_cast<uint32_t>(subordinate) << 24 | static_cast<uint32_t>(secondary) << 16 |
         static_cast<uint32_t>(link) << 8 | static_cast<uint32_t>(node) << 4 | 3u;
}

class ChainPhase {
 public:
  explicit ChainPhase(sim::Board board) : machine_(std::move(board)) {
    machine_.call([&] { htfabric::select_family_ops(0, &ops_); });
    state_.config = machine_.platform_config();
    state_.ops = &ops_;
    state_.node_limit = ops_.max_nodes;
    state_.next_bus = state_.config->bus_first;
  }

  // Runs fn inside the machine; the chain events it raised (codes 2xxxh) are appended to events().
  sim::Outcome call(const std::function<void()>& fn) {
    const sim::Outcome outcome = machine_.call(fn);
    for (const sim::Event& e : machine_.events()) {
      if ((e.code & 0xF000u) == 0x2000u) events_.push_back(describe(e.code, e.record));
    }
    return outcome;
  }
  sim::Outcome init_chain(uint8_t node, uint8_t link) {
    return call([&] { htfabric::init_chain(node, link, &state_); });
  }
  sim::Outcome init_chains() {
    return call([&] { htfabric::init_chains(&state_); });
  }

  sim::Machine& machine() { return machine_; }
  htfabric::FabricState& state() { return state_; }
  const htfabric::PortRecord& near_end(int pair) const { return state_.ports[2 * pair]; }
  const htfabric::PortRecord& far_end(int pair) const { return state_.ports[2 * pair + 1]; }
  const std::vector<std::string>& events() const { return events_; }

  // Node 0's configuration map entries F1:E0h to ECh.
  std::vector<uint32_t> node0_maps() const {
    std::vector<uint32_t> maps;
    for (int i = 0; i < 4; ++i)
      maps.push_back(machine_.reg(0, 1, static_cast<uint16_t>(0xE0 + 4 * i)));
    return maps;
  }

  // The address of a device's slave capability while it answers at (bus, unit_id).
  htfabric::ConfigAddress slave_address(const std::string& chain, int index, uint8_t bus,
                                        uint8_t unit_id) const {
    const int offset = machine_.device_capability_offset(chain, index, "slave");
    return htfabric::config_address(bus, unit_id, 0, static_cast<uint16_t>(offset));
  }

 private:
  sim::Machine machine_;
  htfabric::FamilyOps ops_{};
  htfabric::FabricState state_{};
  std::vector<std::string> events_;
};

}  // namespace chain_test
