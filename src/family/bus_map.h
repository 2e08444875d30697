// The configuration map entry that sends configuration accesses for a chain's bus range to the
// node and link that own the chain. Every node holds the same entry.
#pragma once

#include <stdint.h>

#include "hw/node_registers.h"

namespace htfabric {

constexpr uint32_t config_map_entry(uint8_t secondary_bus, uint8_t subordinate_bus, uint8_t node,
                                    uint8_t link) {
  using namespace node_reg;
  return MAP_SUBORDINATE_BUS.place(subordinate_bus) | MAP_SECONDARY_BUS.place(secondary_bus) |
         MAP_LINK.place(link) | MAP_NODE.place(node) | MAP_ENABLE.place(MAP_ENABLED);
}

// The bits of an entry that config_map_entry sets.
constexpr uint32_t CONFIG_MAP_ENTRY_FIELDS =
    node_reg::MAP_SUBORDINATE_BUS.mask() | node_reg::MAP_SECONDARY_BUS.mask() |
    node_reg::MAP_LINK.mask() | node_reg::MAP_NODE.mask() | node_reg::MAP_ENABLE.mask();

}  // namespace htfabric
