// Comparing two small undirected graphs of up to eight nodes: the renumbering of one onto the
// other that leaves the fewest differing links. The picture uses it to recognise a board's shape,
// the report to say how far the discovered fabric is from each graph of the topology list.
#pragma once

#include <vector>

#include "core/htfabric.h"

namespace htfabric::cli {

constexpr int SMALL_GRAPH_NODES = 8;

struct SmallGraph {
  int n = 0;
  bool links[SMALL_GRAPH_NODES][SMALL_GRAPH_NODES] = {};

  void link(int a, int b) { links[a][b] = links[b][a] = true; }
  int degree(int a) const;
  std::vector<int> degrees_sorted() const;  // largest first
};

// A topology graph's links (its route bytes' link bits), as a small graph.
SmallGraph small_graph_of(const TopologyGraph* g);

struct GraphMapping {
  std::vector<int> order;  // order[f]: the node of the second graph that node f of the first plays
  int differences = 0;     // node pairs linked in one graph and not in the other under `order`
};

// The first renumbering (in increasing candidate order) with the fewest differences. Both graphs
// must have the same node count.
GraphMapping closest_mapping(const SmallGraph& from, const SmallGraph& onto);

}  // namespace htfabric::cli
