// The family operations that fill the two templates, by subsystem. Names ending in _10h or _0fh
// are one family's version; the others are shared by both templates.
#pragma once

#include <stdint.h>

#include "family/family_ops.h"

namespace htfabric {

// Node identity and compatibility.
uint8_t is_compatible(uint8_t node, const FamilyOps* ops);
uint8_t is_unsupported_model_10h(uint8_t node, const FamilyOps* ops);
uint8_t is_unsupported_model_0fh(uint8_t node, const FamilyOps* ops);  // always false
uint8_t check_node_capacity_10h(uint8_t node, FabricState* state, const FamilyOps* ops);
uint8_t check_node_capacity_0fh(uint8_t node, FabricState* state, const FamilyOps* ops);

// Routing and node identity.
constexpr uint8_t ROUTE_SELF = 15;  // as a link of write_full_route: the node itself
void write_route(uint8_t node, uint8_t destination, uint8_t link, const FamilyOps* ops);
void write_full_route(uint8_t node, uint8_t destination, uint8_t request_link,
                      uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops);
void write_node_id(uint8_t node, uint8_t node_number, const FamilyOps* ops);
uint8_t read_default_link(uint8_t node, const FamilyOps* ops);
void enable_routing(uint8_t node, const FamilyOps* ops);
uint8_t read_token(uint8_t node, const FamilyOps* ops);
void write_token(uint8_t node, uint8_t token, const FamilyOps* ops);
uint8_t count_cores_10h(uint8_t node, const FamilyOps* ops);
uint8_t count_cores_0fh(uint8_t node, const FamilyOps* ops);
void set_fabric_totals(uint8_t node, uint8_t node_count, uint8_t core_count, const FamilyOps* ops);
void limit_node_count(uint8_t node, const FamilyOps* ops);

// Link type and link state.
uint8_t is_coherent_link(uint8_t node, uint8_t link, const FamilyOps* ops);
uint8_t is_noncoherent_link(uint8_t node, uint8_t link, const FamilyOps* ops);
uint8_t check_link_failure(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
void stop_link_10h(uint8_t node, uint8_t link, const FamilyOps* ops);  // does nothing
void stop_link_0fh(uint8_t node, uint8_t link, const FamilyOps* ops);
uint8_t special_link_case(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
uint8_t read_southbridge_link(const FamilyOps* ops);

// Bus configuration maps.
void set_bus_map_10h(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
void set_bus_map_0fh(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);

// Link capabilities and programming.
uint8_t decode_width(uint8_t width_code, const FamilyOps* ops);
uint8_t encode_width(uint8_t width, const FamilyOps* ops);
uint16_t freq_cap_mask_10h(uint8_t node, const FamilyOps* ops);
uint16_t freq_cap_mask_0fh(uint8_t node, const FamilyOps* ops);
void gather_link_data(FabricState* state, const FamilyOps* ops);
void apply_link_data(FabricState* state, const FamilyOps* ops);

// Traffic distribution and buffers.
void distribute_traffic_10h(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
void distribute_traffic_0fh(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
void tune_buffers_10h(uint8_t node, FabricState* state, const FamilyOps* ops);
void tune_buffers_0fh(uint8_t node, FabricState* state, const FamilyOps* ops);

}  // namespace htfabric
