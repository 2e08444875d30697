/*
 * Measures how nearly one small graph can be renumbered into another. small_graph_of copies a
 * topology graph's edges into a link table, and closest_mapping runs a depth-first search over the
 * assignments between two such tables, returning the best one with its count of differing pairs.
 */
#include "cli/graph_compare.h"

#include <algorithm>
#include <functional>

#include "coherent/topology.h"

namespace htfabric::cli {

SmallGraph small_graph_of(const TopologyGraph* g) {
  SmallGraph s;
  s.n = graph_node_count(g);
  for (int a = 0; a < s.n; ++a) {
    for (int b = 0; b < s.n; ++b) {
      // link() sets both directions, so an edge marked one way only still joins the two nodes.
      if (graph_is_edge(g, static_cast<uint8_t>(a), static_cast<uint8_t>(b))) s.link(a, b);
    }
  }
  return s;
}

int SmallGraph::degree(int a) const {
  int d = 0;
  for (int b = 0; b < n; ++b) d += links[a][b] ? 1 : 0;
  return d;
}

std::vector<int> SmallGraph::degrees_sorted() const {
  std::vector<int> out;
  for (int a = 0; a < n; ++a) out.push_back(degree(a));
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

namespace {

// Branch and bound over the assignments of nodes 0, 1, ... of `from`: the differences among the
// nodes assigned so far only grow, so a partial assignment at the best count so far is dropped.
struct Search {
  const SmallGraph& from;
  const SmallGraph& onto;
  std::vector<int> order;
  std::vector<bool> taken;
  GraphMapping best;

  void run(int depth, int differences) {
    // Dropping ties as well keeps the first of equally good mappings.
    if (differences >= best.differences) return;
    if (depth == from.n) {
      best.order = order;
      best.differences = differences;
      return;
    }
    for (int c = 0; c < onto.n; ++c) {
      if (taken[static_cast<size_t>(c)]) continue;
      int added = 0;
      for (int i = 0; i < depth; ++i) {
        // Each pair is counted once, when the later of its two nodes is assigned.
        added += from.links[depth][i] != onto.links[c][order[static_cast<size_t>(i)]] ? 1 : 0;
      }
      taken[static_cast<size_t>(c)] = true;
      order[static_cast<size_t>(depth)] = c;
      run(depth + 1, differences + added);
      taken[static_cast<size_t>(c)] = false;
      if (best.differences == 0) return;
    }
  }
};

}  // namespace

GraphMapping closest_mapping(const SmallGraph& from, const SmallGraph& onto) {
  Search s{from,
           onto,
           std::vector<int>(static_cast<size_t>(from.n), 0),
           std::vector<bool>(static_cast<size_t>(onto.n), false),
           {}};
  // Above any possible count, so the first full assignment is accepted: four nodes have 6 pairs,
  // and this starts at 17.
  s.best.differences = from.n * from.n + 1;
  s.run(0, 0);
  return s.best;
}

}  // namespace htfabric::cli
