// Helpers for the traffic and buffer tests: the family operations, a FabricState filled by hand,
// routes programmed by hand so that every processor of a line answers, and the configuration
// writes a call made.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "sim/machine.h"

namespace tuning_test {

struct Fabric {
  htfabric::FamilyOps ops{};
  std::unique_ptr<htfabric::FabricState> state = std::make_unique<htfabric::FabricState>();

  Fabric(sim::Machine& machine, const htfabric::FamilyOps& family, uint8_t last_node) {
    ops = family;
    state->config = machine.platform_config();
    state->ops = &ops;
    state->last_node = last_node;
    state->node_limit = 8;
  }

  // Appends a pair; returns its index.
  int pair(htfabric::PortRecord near, htfabric::PortRecord far) {
    const int k = state->link_count++;
    state->ports[2 * k] = near;
    state->ports[2 * k + 1] = far;
    return k;
  }
};

inline htfabric::PortRecord processor_end(uint8_t node, uint8_t link, uint8_t ganged = 0) {
  htfabric::PortRecord r{};
  r.kind = htfabric::PORT_PROCESSOR;
  r.node = node;
  r.link = link;
  r.ganged = ganged;
  return r;
}

inline htfabric::PortRecord device_end(uint8_t node, uint8_t host_link, uint8_t depth) {
  htfabric::PortRecord r{};
  r.kind = htfabric::PORT_IO;
  r.node = node;
  r.host_link = host_link;
  r.host_depth = depth;
  return r;
}

// One configuration write: the processor position that took it, function, register, value.
struct Write {
  int position;
  uint8_t function;
  uint16_t reg;
  uint32_t value;
  bool operator==(const Write& o) const {
    return std::tie(position, function, reg, value) ==
           std::tie(o.position, o.function, o.reg, o.value);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Write& w) {
  return os << "position " << w.position << " F" << int{w.function} << ":" << std::hex << w.reg
            << "h = " << w.value << "h" << std::dec;
}

inline std::vector<Write> config_writes(const sim::Machine& machine) {
  std::vector<Write> writes;
  for (const sim::Access& a : machine.trace()) {
    if (a.kind != sim::AccessKind::ConfigWrite) continue;
    writes.push_back(Write{a.claimed_by.position, static_cast<uint8_t>((a.address >> 12) & 7),
                           static_cast<uint16_t>(a.address & 0xFFF),
                           static_cast<uint32_t>(a.value)});
  }
  return writes;
}

// Registers written, in order, a register written several times in a row counted once.
struct Touched {
  int position;
  uint8_t function;
  uint16_t reg;
  bool operator==(const Touched& o) const {
    return std::tie(position, function, reg) == std::tie(o.position, o.function, o.reg);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Touched& t) {
  return os << "position " << t.position << " F" << int{t.function} << ":" << std::hex << t.reg
            << "h" << std::dec;
}

inline std::vector<Touched> touched_registers(const sim::Machine& machine) {
  std::vector<Touched> touched;
  for (const Write& w : config_writes(machine)) {
    const Touched t{w.position, w.function, w.reg};
    if (touched.empty() || !(touched.back() == t)) touched.push_back(t);
  }
  return touched;
}

// Numbers the processors of a family 0Fh line (position p, link 1 joined to position p + 1, link 0)
// as nodes 0 to count - 1 and routes every node to every other along the line, as discovery and
// matching would have left it.
inline void route_line_0fh(sim::Machine& machine, int count) {
  constexpr uint32_t SELF = 0x00010101;      // request, response and broadcast: the node itself
  constexpr uint32_t TOWARD_LOWER = 0x202;   // request and response by link 0
  constexpr uint32_t TOWARD_HIGHER = 0x404;  // request and response by link 1
  for (int p = 0; p < count; ++p) {
    machine.set_reg(p, 0, 0x60, (machine.reg(p, 0, 0x60) & ~7u) | static_cast<uint32_t>(p));
    for (int d = 0; d < 8; ++d) {
      const uint32_t entry = d == p ? SELF : (d < p ? TOWARD_LOWER : TOWARD_HIGHER);
      machine.set_reg(p, 0, static_cast<uint16_t>(0x40 + 4 * d), entry);
    }
    machine.set_reg(p, 0, 0x6C, machine.reg(p, 0, 0x6C) & ~1u);  // routing table in use
  }
}

}  // namespace tuning_test
