// A FabricState filled by hand for the link phase's pure logic: pairs of processor and device
// ends with their capabilities, and C hooks that forward to a test's lambdas.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/fabric_state.h"
#include "hw/config_access.h"

namespace link_test {

using htfabric::FabricState;
using htfabric::PortRecord;

inline PortRecord processor_end(uint8_t node, uint8_t link) {
  PortRecord end{};
  end.kind = htfabric::PORT_PROCESSOR;
  end.node = node;
  end.link = link;
  end.address = htfabric::link_block_address(node, link);
  end.max_width_in = 16;
  end.max_width_out = 16;
  end.freq_caps = 0x7FFF;
  return end;
}

// A device end of the chain that starts at (node, host_link), at `depth`, on its device link.
inline PortRecord device_end(uint8_t node, uint8_t host_link, uint8_t depth, uint8_t link) {
  PortRecord end{};
  end.kind = htfabric::PORT_IO;
  end.node = node;
  end.host_link = host_link;
  end.host_depth = depth;
  end.link = link;
  end.max_width_in = 16;
  end.max_width_out = 16;
  end.freq_caps = 0x7FFF;
  return end;
}

struct Fabric {
  std::unique_ptr<FabricState> state = std::make_unique<FabricState>();
  PlatformConfig config{};

  Fabric() { state->config = &config; }

  // Appends a pair and returns its number.
  uint8_t add(const PortRecord& a, const PortRecord& b) {
    const uint8_t k = state->link_count++;
    state->ports[2 * k] = a;
    state->ports[2 * k + 1] = b;
    return k;
  }
  PortRecord& a(uint8_t pair) { return state->ports[2 * pair]; }
  PortRecord& b(uint8_t pair) { return state->ports[2 * pair + 1]; }

  // A pair as selection would leave it: both ends at `freq` out of `mask`.
  void select(uint8_t pair, uint8_t freq, uint16_t mask) {
    a(pair).sel_freq = b(pair).sel_freq = freq;
    a(pair).common_freq_caps = b(pair).common_freq_caps = mask;
  }
};

// C hooks that call whatever the running test installed; a test clears them when it ends.
struct Hooks {
  static inline std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*,
                                   uint16_t*)>
      limit_processor_link;
  static inline std::function<void(uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t*)>
      limit_io_link;
  static inline std::function<uint8_t(uint8_t, uint8_t, uint8_t, uint8_t)> skip_regang;

  static void call_limit_processor_link(uint8_t an, uint8_t al, uint8_t bn, uint8_t bl, uint8_t* ab,
                                        uint8_t* ba, uint16_t* f) {
    limit_processor_link(an, al, bn, bl, ab, ba, f);
  }
  static void call_limit_io_link(uint8_t n, uint8_t l, uint8_t d, uint8_t* down, uint8_t* up,
                                 uint16_t* f) {
    limit_io_link(n, l, d, down, up, f);
  }
  static uint8_t call_skip_regang(uint8_t an, uint8_t al, uint8_t bn, uint8_t bl) {
    return skip_regang(an, al, bn, bl);
  }

  static void clear() {
    limit_processor_link = nullptr;
    limit_io_link = nullptr;
    skip_regang = nullptr;
  }
};

}  // namespace link_test
