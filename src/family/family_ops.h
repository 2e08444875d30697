// Everything that differs between processor families 0Fh and 10h, reached through one record of
// constants and operations. Every operation takes the record itself as its last argument.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

constexpr uint32_t FAMILY_KEY_10H = 0x0F01;
constexpr uint32_t FAMILY_KEY_0FH = 0x0F00;

struct FamilyOps {
  uint8_t max_links;  // links 0 to max_links - 1 are examined by discovery and the chain phase
  uint8_t max_nodes;  // initial node limit, and the routing-table entries the route resets cover

  void (*write_route)(uint8_t node, uint8_t destination, uint8_t link, const FamilyOps* ops);
  void (*write_node_id)(uint8_t node, uint8_t node_number, const FamilyOps* ops);
  uint8_t (*read_default_link)(uint8_t node, const FamilyOps* ops);
  void (*enable_routing)(uint8_t node, const FamilyOps* ops);
  uint8_t (*is_coherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  uint8_t (*check_link_failure)(uint8_t node, uint8_t link, FabricState* state,
                                const FamilyOps* ops);
  uint8_t (*read_token)(uint8_t node, const FamilyOps* ops);
  void (*write_token)(uint8_t node, uint8_t token, const FamilyOps* ops);
  uint8_t (*count_cores)(uint8_t node, const FamilyOps* ops);
  void (*set_fabric_totals)(uint8_t node, uint8_t node_count, uint8_t core_count,
                            const FamilyOps* ops);
  void (*limit_node_count)(uint8_t node, const FamilyOps* ops);
  void (*write_full_route)(uint8_t node, uint8_t destination, uint8_t request_link,
                           uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops);
  uint8_t (*is_compatible)(uint8_t node, const FamilyOps* ops);
  uint8_t (*is_unsupported_model)(uint8_t node, const FamilyOps* ops);
  uint8_t (*check_node_capacity)(uint8_t node, FabricState* state, const FamilyOps* ops);
  void (*stop_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  uint8_t (*special_link_case)(uint8_t node, uint8_t link, FabricState* state,
                               const FamilyOps* ops);
  uint8_t (*read_southbridge_link)(const FamilyOps* ops);
  uint8_t (*is_noncoherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  void (*set_bus_map)(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                      uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
  uint8_t (*decode_width)(uint8_t width_code, const FamilyOps* ops);
  uint8_t (*encode_width)(uint8_t width, const FamilyOps* ops);
  uint16_t (*freq_cap_mask)(uint8_t node, const FamilyOps* ops);
  void (*gather_link_data)(FabricState* state, const FamilyOps* ops);
  void (*apply_link_data)(FabricState* state, const FamilyOps* ops);
  void (*distribute_traffic)(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
  void (*tune_buffers)(uint8_t node, FabricState* state, const FamilyOps* ops);

  uint32_t self_request_route;   // request-route bit of the node itself; link l is << (l + 1)
  uint32_t self_response_route;  // the same for the response route
  uint8_t self_broadcast_shift;  // bit of the node itself in the broadcast route
  uint32_t family_key;           // node 0's key once selected
};

extern const FamilyOps family_10h_template;
extern const FamilyOps family_0fh_template;

// Family key of a node: (base family << 8) | extended family, from F3:FCh.
uint32_t read_family_key(uint8_t node);
// Fills `ops` from the template whose key the node has; copies no template for any other key, and
// sets `family_key` to the node's key either way.
void select_family_ops(uint8_t node, FamilyOps* ops);
// True when select_family_ops found a template for the key, so every operation is filled in.
bool family_ops_selected(const FamilyOps* ops);

}  // namespace htfabric
