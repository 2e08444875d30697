// Topology matching: find the first graph of the list that is the discovered fabric up to a
// renumbering of its nodes, then write every node's final routing table from that graph. When no
// graph fits, the fabric shrinks to node 0 alone.
#include "coherent/coherent.h"
#include "coherent/topology.h"
#include "core/events.h"
#include "family/family_ops.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

constexpr uint8_t BROADCAST_BITS = 8;

const TopologyGraph* const* topology_list(const FabricState* state) {
  if (state->config->topologies != nullptr) {
    return state->config->topologies;
  }
  return builtin_topologies();
}

// The candidate's adjacency and degrees, in graph node numbers.
void load_candidate(const TopologyGraph* graph, uint8_t n, FabricState* state) {
  for (uint8_t a = 0; a < n; ++a) {
    state->graph_degree[a] = 0;
    for (uint8_t b = 0; b < n; ++b) {
      if (graph_is_edge(graph, a, b)) {
        state->graph_links[a][b] = 1;
        ++state->graph_degree[a];
      } else {
        state->graph_links[a][b] = 0;
      }
    }
  }
}

const TopologyGraph* find_matching_graph(FabricState* state) {
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  const TopologyGraph* const* list = topology_list(state);
  for (uint32_t i = 0; list[i] != nullptr; ++i) {
    const TopologyGraph* graph = list[i];
    if (graph_node_count(graph) != n) continue;
    if (!graph_is_well_formed(graph)) continue;
    load_candidate(graph, n, state);
    if (search_node_order(0, state)) return graph;
  }
  return nullptr;
}

// The link of fabric node `node` toward the fabric node that plays graph node `graph_node`.
uint8_t link_toward(uint8_t node, uint8_t graph_node, const FabricState* state) {
  return find_link_to(node, state->node_order_inverse[graph_node], state);
}

void program_entry(const TopologyGraph* graph, uint8_t a, uint8_t b, const FabricState* state) {
  const FamilyOps* ops = state->ops;
  const FinalRoute route = final_route(graph, a, b, state);
  ops->write_full_route(a, b, route.request_link, route.response_link, route.broadcast_links, ops);
}

// Nodes are written from the highest number down: every node's discovery parent has a lower
// number, so the temporary routes from node 0 to a node still stand while that node is written.
void program_routes(const TopologyGraph* graph, FabricState* state) {
  const FamilyOps* ops = state->ops;
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  for (uint8_t i = 0; i < n; ++i) state->node_order_inverse[state->node_order[i]] = i;

  for (uint8_t a = n; a-- > 0;) {
    for (uint8_t b = 0; b < n; ++b) program_entry(graph, a, b, state);
    // Entry n was discovery's last probe identifier: give it back to the node itself.
    if (n < ops->max_nodes) ops->write_full_route(a, n, ROUTE_SELF, ROUTE_SELF, 0, ops);
  }
}

}  // namespace

FinalRoute final_route(const TopologyGraph* graph, uint8_t a, uint8_t b, const FabricState* state) {
  const uint8_t p = state->node_order[a];
  const uint8_t q = state->node_order[b];

  FinalRoute route{ROUTE_SELF, ROUTE_SELF, 0};
  const uint8_t mask = graph_broadcast_links(graph, p, q);
  for (uint8_t k = 0; k < BROADCAST_BITS; ++k) {
    if ((mask >> k) & 1u) route.broadcast_links |= 1u << link_toward(a, k, state);
  }
  if (a != b) {
    route.request_link = link_toward(a, graph_request_route(graph, p, q), state);
    route.response_link = link_toward(a, graph_response_route(graph, p, q), state);
  }
  return route;
}

void match_topology(FabricState* state) {
  const TopologyGraph* graph = find_matching_graph(state);
  state->routes_graph = graph;
  if (graph != nullptr) {
    program_routes(graph, state);
    return;
  }
  raise_event<EV_TOPOLOGY_UNMATCHED>(state, state->last_node);
  state->last_node = 0;
  state->link_count = 0;
  state->ops->enable_routing(0, state->ops);
  state->routing_enabled = 1;
}

namespace {

// Graph node c may play fabric node `node` beside the graph nodes already given to fabric nodes 0
// to node - 1: the degrees agree, c is free, and the fabric and the graph agree on every pair among
// those nodes that involves `node`. A complete match must agree on every pair, so a partial
// assignment that disagrees on one already heads only into branches without a match.
bool fits(uint8_t node, uint8_t c, const FabricState* state) {
  if (state->node_degree[node] != state->graph_degree[c]) return false;
  if (state->fabric_links[node][node] != state->graph_links[c][c]) return false;
  for (uint8_t i = 0; i < node; ++i) {
    const uint8_t g = state->node_order[i];
    if (g == c) return false;
    if (state->fabric_links[node][i] != state->graph_links[c][g]) return false;
    if (state->fabric_links[i][node] != state->graph_links[g][c]) return false;
  }
  return true;
}

// The caller's assignment of fabric nodes 0 to depth - 1 agrees with the graph on all their pairs.
bool prefix_agrees(uint8_t depth, const FabricState* state) {
  for (uint8_t a = 0; a < depth; ++a) {
    for (uint8_t b = 0; b < depth; ++b) {
      const uint8_t p = state->node_order[a];
      const uint8_t q = state->node_order[b];
      if (state->fabric_links[a][b] != state->graph_links[p][q]) return false;
    }
  }
  return true;
}

}  // namespace

// Assigns graph nodes to fabric nodes depth, depth + 1, ... by backtracking, trying candidates in
// increasing order, and cuts a branch as soon as an assigned pair disagrees with the graph. The
// complete assignments are met in the same order as by a search that compares only complete
// ones, so the first match is the same. It keeps its choices in node_order and backtracks in a
// loop rather than by recursion, so its stack stays one small frame whatever the node count.
uint8_t search_node_order(uint8_t depth, FabricState* state) {
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  if (!prefix_agrees(depth, state)) return 0;
  uint8_t node = depth;  // the fabric node being given a graph node
  uint8_t candidate = 0;
  for (;;) {
    if (node == n) return 1;
    while (candidate < n && !fits(node, candidate, state)) ++candidate;
    if (candidate < n) {
      state->node_order[node] = candidate;
      ++node;
      candidate = 0;
      continue;
    }
    if (node == depth) return 0;
    --node;
    candidate = static_cast<uint8_t>(state->node_order[node] + 1);
  }
}

// Where several links join the same two nodes, the first recorded pair decides.
uint8_t find_link_to(uint8_t node, uint8_t neighbour, const FabricState* state) {
  for (uint8_t k = 0; k < state->link_count; ++k) {
    const PortRecord& near_end = state->ports[2 * k];
    const PortRecord& far_end = state->ports[2 * k + 1];
    if (near_end.node == node && far_end.node == neighbour) return near_end.link;
    if (far_end.node == node && near_end.node == neighbour) return far_end.link;
  }
  return LINK_NONE;
}

}  // namespace htfabric
