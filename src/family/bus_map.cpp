// Bus configuration maps: the processor link that leads to a chain learns the chain's bus numbers,
// and every node gets the map entry that sends configuration accesses for that bus range to the
// owning node and link. Both families write the same entry; family 0Fh also keeps the subordinate
// bus in the link's own register.
#include "family/bus_map.h"

#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"

namespace htfabric {
namespace {

// The entry is the same on every node; the nodes are written from 0 up, each as a whole register.
void write_config_maps(uint8_t map_index, uint32_t entry, const FabricState* state) {
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    config_write_value(node_register(node, node_reg::CONFIG_MAPS, map_index), entry);
  }
}

}  // namespace

void set_bus_map_10h(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops) {
  const ConfigAddress bus_numbers = link_block_address(node, link) + link_block::LINK_BUS_NUMBERS;
  write_field_value(bus_numbers, link_block::SECONDARY_BUS, secondary_bus, ops);
  write_config_maps(map_index, config_map_entry(secondary_bus, subordinate_bus, node, link), state);
}

void set_bus_map_0fh(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops) {
  const ConfigAddress bus_numbers = link_block_address(node, link) + link_block::LINK_BUS_NUMBERS;
  write_field_value(bus_numbers, link_block::SECONDARY_BUS, secondary_bus, ops);
  write_field_value(bus_numbers, link_block::SUBORDINATE_BUS, subordinate_bus, ops);
  write_config_maps(map_index, config_map_entry(secondary_bus, subordinate_bus, node, link), state);
}

}  // namespace htfabric
