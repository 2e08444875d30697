// The coherent phase: discovery, topology matching with the final routes, and completion.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

constexpr uint8_t LINK_NONE = 0xCC;  // find_link_to: no recorded pair joins the two nodes

void init_coherent(FabricState* state);
void discover_coherent(FabricState* state);
void route_to_node(uint8_t node, uint8_t destination, FabricState* state);
void match_topology(FabricState* state);
uint8_t search_node_order(uint8_t depth, FabricState* state);
uint8_t find_link_to(uint8_t node, uint8_t neighbour, const FabricState* state);
void finish_coherent(FabricState* state);

}  // namespace htfabric
