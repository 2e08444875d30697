// The rules a topology graph must keep before matching may use it. Routes and broadcast bits are
// turned into link numbers through the fabric's recorded pairs: a graph that names a node its row
// is not linked to would yield a route over no link at all.
#include "coherent/topology.h"
#include "core/fabric_state.h"

namespace htfabric {
namespace {

constexpr uint8_t BROADCAST_BITS = 8;

bool is_linked(const TopologyGraph* graph, uint8_t a, uint8_t node) {
  return node < graph_node_count(graph) && graph_is_edge(graph, a, node);
}

bool broadcast_names_linked_nodes(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  const uint8_t mask = graph_broadcast_links(graph, a, b);
  for (uint8_t k = 0; k < BROADCAST_BITS; ++k) {
    if (((mask >> k) & 1u) && !is_linked(graph, a, k)) return false;
  }
  return true;
}

bool entry_is_well_formed(const TopologyGraph* graph, uint8_t a, uint8_t b) {
  if (graph_is_edge(graph, a, b) != graph_is_edge(graph, b, a)) return false;
  if (!broadcast_names_linked_nodes(graph, a, b)) return false;
  if (a == b) return true;  // the self entry's routes stay at the node
  return is_linked(graph, a, graph_request_route(graph, a, b)) &&
         is_linked(graph, a, graph_response_route(graph, a, b));
}

}  // namespace

uint8_t graph_is_well_formed(const TopologyGraph* graph) {
  const uint8_t n = graph_node_count(graph);
  if (n < 1 || n > MAX_NODES) return 0;
  for (uint8_t a = 0; a < n; ++a) {
    for (uint8_t b = 0; b < n; ++b) {
      if (!entry_is_well_formed(graph, a, b)) return 0;
    }
  }
  return 1;
}

}  // namespace htfabric
