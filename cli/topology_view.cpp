/*
 * Recovers which graph the run matched by reading the programmed routes back into a link matrix
 * and looking for a renumbering of a listed graph that gives the same matrix. The result view
 * fills up as the stages pass, and a stage that cannot go on leaves its reason in the note and
 * returns early. Graphs are tried in list order and node choices in ascending order, so the first
 * hit decides both the graph and the numbering.
 */
#include "cli/topology_view.h"

#include <functional>

#include "cli/board_topology.h"
#include "coherent/topology.h"
#include "core/htfabric.h"

namespace htfabric::cli {

// The names stand in the order of the built-in list, because the matcher passes a graph's position
// in that list as the index; reordering either one alone mislabels shapes.
const char* builtin_shape(int index) {
  static const char* shapes[] = {"single node",
                                 "node pair",
                                 "three-node line",
                                 "triangle",
                                 "four-node line",
                                 "four-node star",
                                 "triangle with tail",
                                 "square",
                                 "square with diagonal",
                                 "full mesh",
                                 "full mesh",
                                 "full mesh",
                                 "full mesh",
                                 "full mesh",
                                 "crossed ladder",
                                 "ladder"};
  if (index < 0 || index >= static_cast<int>(sizeof shapes / sizeof shapes[0])) return "";
  return shapes[index];
}

namespace {

constexpr int MAX_NODES = 8;

// The processor position at the far end of (position, link), or -1.
int wired_peer(const sim::Board& board, int position, int link) {
  for (const auto& c : board.coherent_links) {
    for (int k = 0; k < 2; ++k) {
      if (c.ends[k].first == position && c.ends[k].second == link) return c.ends[1 - k].first;
    }
  }
  return -1;
}

// Fixed 8 by 8 storage, so n must be checked against MAX_NODES before anything is filled in.
struct Adjacency {
  int n = 0;
  bool links[MAX_NODES][MAX_NODES] = {};
  int degree[MAX_NODES] = {};
};

// Backtracking search that gives fabric node `depth` a graph node c; order must already hold n
// elements. Equal degrees prune candidates early, while the links themselves are compared only
// once all nodes are placed. Example: fabric links 0-2 and 2-1 against graph 0-1-2 have degrees
// 1,1,2 and 1,2,1, which gives order {0, 2, 1}.
bool search(const Adjacency& fabric, const Adjacency& graph, int depth, std::vector<int>& order) {
  const int n = fabric.n;
  if (depth == n) {
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        if (fabric.links[a][b] != graph.links[order[a]][order[b]]) return false;
      }
    }
    return true;
  }
  for (int c = 0; c < n; ++c) {
    if (fabric.degree[depth] != graph.degree[c]) continue;
    bool taken = false;
    for (int i = 0; i < depth; ++i) taken = taken || order[i] == c;
    if (taken) continue;
    order[depth] = c;
    if (search(fabric, graph, depth + 1, order)) return true;
  }
  return false;
}

}  // namespace

std::vector<const TopologyGraph*> topology_list(const BoardFile& board) {
  std::vector<const TopologyGraph*> list;
  if (!board.board.platform.topologies) {
    for (const TopologyGraph* const* g = builtin_topologies(); *g != nullptr; ++g) {
      list.push_back(*g);
    }
  } else {
    // These pointers refer to the board's own bytes, so the list must not outlive the board or a
    // change to its graphs.
    for (const auto& bytes : *board.board.platform.topologies) list.push_back(bytes.data());
  }
  return list;
}

TopologyView find_matched_topology(const sim::Machine& machine, const BoardFile& board,
                                   const FabricView& view) {
  TopologyView t;
  t.builtin_list = !board.board.platform.topologies.has_value();
  if (view.outcome != sim::Outcome::Completed) {
    t.note = view.outcome == sim::Outcome::Halted ? "the module halted" : "the module did not run";
    return t;
  }
  t.applicable = true;
  if (!t.builtin_list) {
    const auto& graphs = *board.board.platform.topologies;
    for (size_t i = 0; i < graphs.size(); ++i) {
      const std::vector<GraphBreach> breaches = graph_breaches(graphs[i]);
      // Only the first breach of each graph is kept; the index is its place in the platform's
      // list, the same numbering as t.graph.
      if (!breaches.empty()) {
        t.passed_over.push_back({static_cast<int>(i), breaches.front().message});
      }
    }
  }
  for (const auto& e : view.events) {
    if (e.code == EV_TOPOLOGY_UNMATCHED) {
      t.note = "no graph of the list matched the discovered fabric; it fell back to node 0 alone";
      return t;
    }
  }
  const int n = view.node_count;
  // Later steps index the 8-wide matrices and view.nodes by node number, so both sizes are settled
  // here.
  if (n < 1 || n > MAX_NODES || static_cast<int>(view.nodes.size()) != n) {
    t.note = "the fabric's nodes could not all be found";
    return t;
  }

  // The link pattern the routes express: node a is linked to b when its request route for b
  // leaves by a link wired to b's processor.
  Adjacency fabric;
  fabric.n = n;
  for (const auto& routes : view.routes) {
    const int a = routes.node;
    for (const auto& entry : routes.entries) {
      const int b = entry.destination;
      if (a == b || entry.request.links.empty() || b >= n) continue;
      const int peer = wired_peer(machine.board(), routes.position, entry.request.links.front());
      if (peer >= 0 && peer == view.nodes[b].position) fabric.links[a][b] = true;
    }
  }
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      // Both directions must agree, as discovery records each link for both nodes.
      if (fabric.links[a][b] != fabric.links[b][a]) fabric.links[a][b] = fabric.links[b][a] = false;
    }
  }
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) fabric.degree[a] += fabric.links[a][b] ? 1 : 0;
  }

  const std::vector<const TopologyGraph*> list = topology_list(board);
  for (size_t i = 0; i < list.size(); ++i) {
    const TopologyGraph* g = list[i];
    // The form check comes first, so the node count is read only from a well-formed graph.
    if (!graph_is_well_formed(g) || graph_node_count(g) != n) continue;
    Adjacency graph;
    graph.n = n;
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        graph.links[a][b] = graph_is_edge(g, static_cast<uint8_t>(a), static_cast<uint8_t>(b)) != 0;
        graph.degree[a] += graph.links[a][b] ? 1 : 0;
      }
    }
    std::vector<int> order(static_cast<size_t>(n), 0);
    if (!search(fabric, graph, 0, order)) continue;
    t.matched = true;
    t.graph = static_cast<int>(i);
    t.graph_nodes = n;
    t.shape = t.builtin_list ? builtin_shape(t.graph) : "";
    t.node_order = order;
    return t;
  }
  t.note = "the programmed routes express a link pattern that no graph of the list has";
  return t;
}

}  // namespace htfabric::cli
