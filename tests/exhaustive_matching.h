// The node-order search as it was first written, kept for tests and benchmarks only: it prunes by
// degree and by graph nodes already taken, and compares the link pattern once every fabric node has
// a graph node. The module's search cuts a branch at the first pair that disagrees and must find
// exactly what this one finds.
#pragma once

#include <cstdint>

#include "coherent/topology.h"
#include "core/fabric_state.h"

namespace exhaustive_matching {

inline uint8_t search_node_order(uint8_t depth, htfabric::FabricState* state) {
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  if (depth == n) {
    for (uint8_t a = 0; a < n; ++a) {
      for (uint8_t b = 0; b < n; ++b) {
        const uint8_t p = state->node_order[a];
        const uint8_t q = state->node_order[b];
        if (state->fabric_links[a][b] != state->graph_links[p][q]) return 0;
      }
    }
    return 1;
  }
  for (uint8_t c = 0; c < n; ++c) {
    if (state->node_degree[depth] != state->graph_degree[c]) continue;
    bool taken = false;
    for (uint8_t i = 0; i < depth; ++i) {
      if (state->node_order[i] == c) taken = true;
    }
    if (taken) continue;
    state->node_order[depth] = c;
    if (exhaustive_matching::search_node_order(static_cast<uint8_t>(depth + 1), state)) return 1;
  }
  return 0;
}

// The candidate's adjacency and degrees, as matching loads them before each search.
inline void load_candidate(const TopologyGraph* graph, htfabric::FabricState* state) {
  const uint8_t n = htfabric::graph_node_count(graph);
  for (uint8_t a = 0; a < n; ++a) {
    state->graph_degree[a] = 0;
    for (uint8_t b = 0; b < n; ++b) {
      state->graph_links[a][b] = htfabric::graph_is_edge(graph, a, b) ? 1 : 0;
      state->graph_degree[a] =
          static_cast<uint8_t>(state->graph_degree[a] + state->graph_links[a][b]);
    }
  }
}

// Index of the first graph of the list that matching would take with `search`, or -1; the node
// order it found is left in the state.
template <typename Search>
int first_match(const TopologyGraph* const* list, htfabric::FabricState* state, Search search) {
  const uint8_t n = static_cast<uint8_t>(state->last_node + 1);
  for (int i = 0; list[i] != nullptr; ++i) {
    if (htfabric::graph_node_count(list[i]) != n) continue;
    if (!htfabric::graph_is_well_formed(list[i])) continue;
    load_candidate(list[i], state);
    if (search(0, state)) return i;
  }
  return -1;
}

}  // namespace exhaustive_matching
