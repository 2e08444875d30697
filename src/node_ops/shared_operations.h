// The operations both family templates hold: they work the same way on a family 0Fh and a family
// 10h node, reading the family's constants from the record where the two differ (the route bits).
// The templates fill these slots once (family/templates.cpp); what differs is in family/.
#pragma once

#include <stdint.h>

#include "family/family_ops.h"

namespace htfabric {

// Routing and node identity.
constexpr uint8_t ROUTE_SELF = 15;  // as a link of write_full_route: the node itself
void write_route(uint8_t node, uint8_t destination, uint8_t link, const FamilyOps* ops);
void write_full_route(uint8_t node, uint8_t destination, uint8_t request_link,
                      uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops);
// The routing-table entry write_full_route writes for these links.
uint32_t full_route_value(uint8_t request_link, uint8_t response_link, uint32_t broadcast_links,
                          const FamilyOps* ops);
void write_node_id(uint8_t node, uint8_t node_number, const FamilyOps* ops);
uint8_t read_default_link(uint8_t node, const FamilyOps* ops);
void enable_routing(uint8_t node, const FamilyOps* ops);
uint8_t read_token(uint8_t node, const FamilyOps* ops);
void write_token(uint8_t node, uint8_t token, const FamilyOps* ops);
void set_fabric_totals(uint8_t node, uint8_t node_count, uint8_t core_count, const FamilyOps* ops);
void limit_node_count(uint8_t node, const FamilyOps* ops);
// Cores present on the node (F3:E8h), the figure both families' count_cores start from.
uint8_t cores_on_node(uint8_t node, const FamilyOps* ops);

// Compatibility: same family key as node 0 and a model the family supports.
uint8_t is_compatible(uint8_t node, const FamilyOps* ops);

// Link type and link state.
uint8_t is_coherent_link(uint8_t node, uint8_t link, const FamilyOps* ops);
uint8_t is_noncoherent_link(uint8_t node, uint8_t link, const FamilyOps* ops);
// 0 when the link may be used; otherwise 1 + the end's CRC flags (bits 9:8 of its control).
uint8_t check_link_failure(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
// Reports a failed end with the event its CRC flags call for: EV_LINK_CRC_ERROR when they are set,
// EV_LINK_FAILURE otherwise. check_link_failure reports a flag that clears with it; discovery, an
// end it passed over (its flag stays set, or its traffic is stopped) whose link's other end shows
// no failure: the two ends would otherwise be left to disagree.
void report_link_failure(FabricState* state, uint8_t node, uint8_t link, uint32_t crc);
uint8_t special_link_case(uint8_t node, uint8_t link, FabricState* state,
                          const FamilyOps* ops);  // always false
uint8_t read_southbridge_link(const FamilyOps* ops);

// Link capabilities and programming.
uint8_t decode_width(uint8_t width_code, const FamilyOps* ops);
uint8_t encode_width(uint8_t width, const FamilyOps* ops);
void gather_link_data(FabricState* state, const FamilyOps* ops);
void apply_link_data(FabricState* state, const FamilyOps* ops);
// The width select byte apply_link_data writes for an end: input code in bits 2:0, output in 6:4.
uint32_t width_byte(const PortRecord* end, const FamilyOps* ops);

}  // namespace htfabric
