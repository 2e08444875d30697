// Read-back of every register value the run meant to leave behind. A register is compared under
// the mask of the bits the run programs; each byte that differs is reported on its own, named by
// its byte address, so that a record of one-byte fields carries the exact expected and read bits.
#include "check/self_check.h"
#include "coherent/coherent.h"
#include "core/events.h"
#include "family/bus_map.h"
#include "family/family_ops.h"
#include "hw/capability.h"
#include "hw/config_access.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

constexpr uint8_t BYTE_LANES = 4;
constexpr uint8_t BITS_PER_LANE = 8;

constexpr uint8_t lane(uint32_t value, uint8_t i) {
  return static_cast<uint8_t>(value >> (BITS_PER_LANE * i));
}

// The register as the run meant to leave it: `expected` under `mask`, every other bit as read.
constexpr uint32_t meant_value(uint32_t expected, uint32_t mask, uint32_t read) {
  return (expected & mask) | (read & ~mask);
}

// A register of processor node `node` (its function and number taken from the address).
void compare_node_register(const FabricState* state, uint8_t node, ConfigAddress address,
                           uint32_t expected, uint32_t mask) {
  uint32_t read;
  config_read(address, &read, state->ops);
  const uint32_t meant = meant_value(expected, mask, read);
  for (uint8_t i = 0; i < BYTE_LANES; ++i) {
    if (lane(meant ^ read, i) == 0) continue;
    raise_event<EV_CHECK_NODE_REGISTER>(state, node, address_function(address),
                                        static_cast<uint8_t>(address_register(address) + i),
                                        lane(meant, i), lane(read, i));
  }
}

// A register of the device that carries the I/O end `end`.
void compare_device_register(const FabricState* state, const PortRecord* end, ConfigAddress address,
                             uint32_t expected, uint32_t mask) {
  uint32_t read;
  config_read(address, &read);
  const uint32_t meant = meant_value(expected, mask, read);
  for (uint8_t i = 0; i < BYTE_LANES; ++i) {
    if (lane(meant ^ read, i) == 0) continue;
    raise_event<EV_CHECK_DEVICE_REGISTER>(state, end->node, end->host_link, end->host_depth,
                                          static_cast<uint8_t>(address_register(address) + i),
                                          lane(meant, i), lane(read, i));
  }
}

// One route field's bits, from its lowest: one for the node itself and one per link above it.
uint32_t route_field(const FamilyOps* ops) {
  return (1u << (ops->max_links + 1)) - 1;
}

// The three route fields of a routing-table entry.
uint32_t route_fields(const FamilyOps* ops) {
  const uint32_t field = route_field(ops);
  return field * ops->self_request_route | field * ops->self_response_route |
         field << ops->self_broadcast_shift;
}

void check_identity(const FabricState* state, uint8_t node) {
  using namespace node_reg;
  const uint32_t expected = NODE_NUMBER.place(node) | NODE_COUNT.place(state->last_node) |
                            CORE_COUNT.place(static_cast<uint8_t>(state->core_total - 1));
  const uint32_t mask = NODE_NUMBER.mask() | NODE_COUNT.mask() | CORE_COUNT.mask();
  compare_node_register(state, node, node_register(node, F0, NODE_ID), expected, mask);
  // A node the run switched to its routing table (discovery does as it numbers a node; a node 0
  // that stops discovery at its own model test is left as it was).
  if ((state->routing_enabled >> node) & 1u) {
    compare_node_register(state, node, node_register(node, F0, ROUTING_CONTROL),
                          ROUTING_DISABLED.place(0), ROUTING_DISABLED.mask());
  }
}

void check_routing_table(const FabricState* state, uint8_t node) {
  const FamilyOps* ops = state->ops;
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  const uint32_t mask = route_fields(ops);
  // In a two-node fabric the tuning phase may move the responses between the two nodes to another
  // link that joins them (family 0Fh's traffic distribution): that field of the two nodes' entries
  // for each other is left to the route walk, which follows whatever link it names.
  const uint32_t tuned_mask = n == 2 ? mask & ~(route_field(ops) * ops->self_response_route) : mask;
  const uint32_t self = full_route_value(ROUTE_SELF, ROUTE_SELF, 0, ops);
  const TopologyGraph* graph = state->routes_graph;
  for (uint8_t d = 0; d < n; ++d) {
    uint32_t expected = self;
    if (graph != nullptr) {
      const FinalRoute r = final_route(graph, node, d, state);
      expected = full_route_value(r.request_link, r.response_link, r.broadcast_links, ops);
    }
    compare_node_register(state, node, node_register(node, node_reg::ROUTE_ENTRIES, d), expected,
                          d == node ? mask : tuned_mask);
  }
  // Matching puts the entry of discovery's last probe identifier back to the node itself.
  if (graph != nullptr && n < ops->max_nodes) {
    compare_node_register(state, node, node_register(node, node_reg::ROUTE_ENTRIES, n), self, mask);
  }
}

void check_bus_maps(const FabricState* state) {
  for (uint8_t i = 0; i < state->bus_maps_used; ++i) {
    const BusMapRecord& map = state->bus_maps[i];
    const uint32_t entry =
        config_map_entry(map.secondary_bus, map.subordinate_bus, map.node, map.link);
    for (uint8_t node = 0; node <= state->last_node; ++node) {
      compare_node_register(state, node, node_register(node, node_reg::CONFIG_MAPS, i), entry,
                            CONFIG_MAP_ENTRY_FIELDS);
    }
    // The owning link forwards only accesses for its secondary bus into the chain.
    compare_node_register(
        state, map.node, link_block_address(map.node, map.link) + link_block::LINK_BUS_NUMBERS,
        link_block::SECONDARY_BUS.place(map.secondary_bus), link_block::SECONDARY_BUS.mask());
  }
}

void check_processor_end(const FabricState* state, const PortRecord* end) {
  using namespace link_block;
  compare_node_register(state, end->node, end->address + LINK_CONTROL,
                        WIDTH_SELECT.place(width_byte(end, state->ops)), WIDTH_SELECT.mask());
  compare_node_register(state, end->node, end->address + LINK_FREQUENCY,
                        FREQUENCY.place(end->sel_freq), FREQUENCY.mask());
}

// True when the chain that `end` is part of was walked automatically.
bool walked_automatically(const FabricState* state, const PortRecord* end) {
  for (uint8_t i = 0; i < state->bus_maps_used; ++i) {
    const BusMapRecord& map = state->bus_maps[i];
    if (map.node == end->node && map.link == end->host_link) {
      return map.walk != CHAIN_WALK_MANUAL;
    }
  }
  return false;
}

void check_device_end(const FabricState* state, const PortRecord* end, bool upstream) {
  const ConfigAddress control = device::LINK_CONTROLS.at(end->address, end->link);
  compare_device_register(state, end, control,
                          device::WIDTH_SELECT.place(width_byte(end, state->ops)),
                          device::WIDTH_SELECT.mask());
  compare_device_register(state, end, device::LINK_FREQUENCIES.at(end->address, end->link),
                          device::FREQUENCY.place(end->sel_freq), device::FREQUENCY.mask());
  // A device answers at its base UnitID: the device number its capability was found at. An
  // automatic walk took the device's upstream link from its slave capability, as the link toward
  // the host; a manual list may name another.
  if (upstream) {
    uint32_t expected = device::BASE_UNIT_ID.place(address_device(end->address));
    uint32_t mask = device::BASE_UNIT_ID.mask();
    if (walked_automatically(state, end)) {
      expected |= device::MASTER_HOST_LINK.place(end->link);
      mask |= device::MASTER_HOST_LINK.mask();
    }
    compare_device_register(state, end, end->address, expected, mask);
  }
}

// Every device an automatic walk reached has left UnitID 0 for the base UnitID it was given, and a
// walk that ended with no event ended at a device that does not answer or has no slave
// capability. A device with a slave capability still answering at UnitID 0 of such a chain was
// never reached (its identifier or its capability list read as nothing), and the run's records
// hold nothing of it to compare. A manual list's chain is the platform's to number, and a walk
// ended by an event has said so already.
void check_chain_ends(const FabricState* state) {
  for (uint8_t i = 0; i < state->bus_maps_used; ++i) {
    const BusMapRecord& map = state->bus_maps[i];
    if (map.walk != CHAIN_WALK_OPEN_END) continue;
    if (find_slave_capability(map.secondary_bus, device::UNNUMBERED) != CAPABILITY_NONE) {
      raise_event<EV_CHECK_UNNUMBERED_DEVICE>(state, map.node, map.link);
    }
  }
}

}  // namespace

void check_registers(const FabricState* state) {
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    check_identity(state, node);
    check_routing_table(state, node);
  }
  check_bus_maps(state);
  check_chain_ends(state);
  for (uint16_t i = 0; i < 2 * state->link_count; ++i) {
    const PortRecord* end = &state->ports[i];
    if (end->kind == PORT_PROCESSOR) {
      check_processor_end(state, end);
      continue;
    }
    // The far end of a chain pair is the device's link toward the processor.
    check_device_end(state, end, (i & 1u) != 0);
  }
}

}  // namespace htfabric
