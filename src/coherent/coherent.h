// The coherent phase: discovery, topology matching with the final routes, and completion.
#pragma once

#include <stdint.h>

#include "coherent/topology.h"
#include "core/fabric_state.h"

namespace htfabric {

constexpr uint8_t LINK_NONE = 0xCC;  // find_link_to: no recorded pair joins the two nodes

void init_coherent(FabricState* state);
void discover_coherent(FabricState* state);
void route_to_node(uint8_t node, uint8_t destination, FabricState* state);
void match_topology(FabricState* state);

// The final routes of fabric node a toward fabric node b in the matched graph, as links of a:
// ROUTE_SELF for a node's own entry, the broadcast as one bit per link.
struct FinalRoute {
  uint8_t request_link;
  uint8_t response_link;
  uint32_t broadcast_links;
};
FinalRoute final_route(const TopologyGraph* graph, uint8_t a, uint8_t b, const FabricState* state);
uint8_t search_node_order(uint8_t depth, FabricState* state);
uint8_t find_link_to(uint8_t node, uint8_t neighbour, const FabricState* state);
void finish_coherent(FabricState* state);

}  // namespace htfabric
