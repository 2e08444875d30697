// Reading one entry of a topology graph. The accessors do no range checks: callers pass graph node
// numbers below the graph's node count.
#include "coherent/topology.h"

namespace htfabric {
namespace {

constexpr uint8_t REQUEST_ROUTE_MASK = 0x0F;
constexpr uint8_t RESPONSE_ROUTE_SHIFT = 4;

// Byte index of entry (a, b)'s broadcast byte; its route byte follows it.
unsigned entry_index(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  const unsigned n = graph_node_count(graph);
  return 1 + 2 * (a * n + b);
}

uint8_t route_byte(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  return graph[entry_index(graph, a, b) + 1];
}

}  // namespace

uint8_t graph_node_count(const TopologyGraph* graph) {
  return graph[0];
}

uint8_t graph_broadcast_links(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  return graph[entry_index(graph, a, b)];
}

uint8_t graph_request_route(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  return route_byte(graph, a, b) & REQUEST_ROUTE_MASK;
}

uint8_t graph_response_route(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(route_byte(graph, a, b) >> RESPONSE_ROUTE_SHIFT);
}

// Nodes are linked exactly when a sends requests for b straight to b. The self entry holds Fh,
// which is no node number, so a node is never linked to itself.
uint8_t graph_is_edge(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  return graph_request_route(graph, a, b) == b ? 1 : 0;
}

}  // namespace htfabric
