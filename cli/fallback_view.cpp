/*
 * Works out from a finished view's events, link states and held node numbers why a fabric ended as
 * node 0 alone. explain_fallback takes the first unmatched-topology event and the first early-exit
 * event, and returns an empty view when there is neither. One-ended links become causes first,
 * followed by the exit or the outcome of the graph comparison, so the summary, which quotes the
 * front cause, prefers a one-ended link. compare_graphs rebuilds the discovered fabric as a small
 * graph and ranks the list's graphs of the same size by how many links differ.
 */
#include "cli/fallback_view.h"

#include <algorithm>
#include <set>

#include "cli/graph_compare.h"
#include "cli/link_state.h"
#include "cli/text_format.h"
#include "cli/topology_view.h"
#include "core/htfabric.h"

namespace htfabric::cli {
namespace {

constexpr uint8_t NO_LINK = 0xFF;  // an event's examined link when node 0 itself was examined

// "node 2 (position 1) link 0": the number discovery gave the processor, which the fabric may
// have dropped since.
std::string discovered_end(const LinkEndView& e) {
  if (e.held_node < 0) return strf("position %d link %d", e.position, e.link);
  if (e.held_node == e.position) return strf("node %d link %d", e.held_node, e.link);
  return strf("node %d (position %d) link %d", e.held_node, e.position, e.link);
}

std::string link_between(const LinkView& l) {
  return discovered_end(l.a) + " <-> " + discovered_end(l.b);
}

// A link that failed or was passed over at one end only, between processors discovery reached.
void one_ended_links(const FabricView& v, FallbackView& f) {
  for (const auto& l : v.links) {
    // Equal flags mean trouble at both ends or at neither. Past this line exactly one is set, so
    // at_a alone tells the bad end from the good one.
    if (!l.coherent || l.status.at_a == l.status.at_b) continue;
    if (l.a.held_node < 0 && l.b.held_node < 0) continue;
    const LinkEndView& bad = l.status.at_a ? l.a : l.b;
    if (l.status.state == LinkState::Failed) {
      f.causes.push_back("the link " + link_between(l) + " failed at " + discovered_end(bad) +
                         " only (" + end_trouble(bad, true) + "), while the other end works");
    } else if (l.status.state == LinkState::Skipped) {
      f.causes.push_back("the link " + link_between(l) +
                         " was passed over at one end only: skip_link answered true for " +
                         discovered_end(bad) + " but not for the other end");
    }
  }
}

// The link whose working end is `node` `link`, when its other end failed or was passed over:
// discovery probing from the working end reaches a processor that already holds a node number.
const LinkView* one_ended_from(const FabricView& v, int node, int link) {
  for (const auto& l : v.links) {
    if (!l.coherent || l.status.at_a == l.status.at_b) continue;
    if (l.status.state != LinkState::Failed && l.status.state != LinkState::Skipped) continue;
    const LinkEndView& good = l.status.at_a ? l.b : l.a;
    if (good.held_node == node && good.link == link) return &l;
  }
  return nullptr;
}

std::string exit_cause(const FabricView& v, const sim::Event& e) {
  // A record shorter than expected reads as zeros instead of being read past its end.
  const auto field = [&](size_t i) { return i < e.record.size() ? int{e.record[i]} : 0; };
  if (e.code == EV_INCOMPATIBLE_NODE) {
    if (field(2) == NO_LINK) {
      return "node 0 is a processor model the module does not support (EV_INCOMPATIBLE_NODE)";
    }
    // The text can say "then" and "that link" because one_ended_links has already put the link
    // among the causes.
    if (const LinkView* l = one_ended_from(v, field(1), field(2))) {
      const LinkEndView& good = l->status.at_a ? l->b : l->a;
      const LinkEndView& bad = l->status.at_a ? l->a : l->b;
      return "discovery then probed that link from its working end, " + discovered_end(good) +
             ", reached " + discovered_end(bad) +
             " again and gave up there, reporting a processor that cannot join this fabric "
             "(EV_INCOMPATIBLE_NODE)";
    }
    return strf(
        "discovery gave up at node %d link %d, reporting that the processor there cannot "
        "join this fabric (EV_INCOMPATIBLE_NODE)",
        field(1), field(2));
  }
  return strf(
      "discovery gave up at node %d link %d, where node %d would exceed the capacity of "
      "%d node%s (EV_NODE_CAPACITY)",
      field(1), field(2), field(4), field(3), field(3) == 1 ? "" : "s");
}

// Needs n between 1 and SMALL_GRAPH_NODES, since SmallGraph's table has a fixed size; the caller
// checks the upper bound.
void compare_graphs(const FabricView& v, const std::vector<const TopologyGraph*>& list,
                    bool builtin, int n, FallbackView& f) {
  // The processor that holds each node number, from the links' ends (position 0 is node 0).
  f.node_positions.assign(static_cast<size_t>(n), -1);
  // Set by hand so that node 0 has its position even when no link names it.
  f.node_positions[0] = 0;
  for (const auto& l : v.links) {
    for (const LinkEndView* e : {&l.a, &l.b}) {
      if (e->device || e->held_node < 0 || e->held_node >= n) continue;
      int& p = f.node_positions[static_cast<size_t>(e->held_node)];
      // When several processors hold one number, the lowest position wins: positions 2 and 5 both
      // holding 3 give node_positions[3] = 2.
      if (p < 0 || e->position < p) p = e->position;
    }
  }

  SmallGraph fabric;
  fabric.n = n;
  for (const auto& l : v.links) {
    if (!l.coherent) continue;
    if (l.status.state != LinkState::Working && l.status.state != LinkState::NotReached) continue;
    const int a = l.a.held_node, b = l.b.held_node;
    if (a < 0 || b < 0 || a >= n || b >= n || a == b) continue;
    // Leaves out links of a processor that shares its number with the chosen one. In the example
    // above, a link ending at position 5 is dropped, so it adds no neighbour to node 3.
    if (f.node_positions[static_cast<size_t>(a)] != l.a.position ||
        f.node_positions[static_cast<size_t>(b)] != l.b.position) {
      continue;
    }
    DiscoveredLinkView d{a, l.a.link, b, l.b.link};
    // The lower node goes first, so the sort below groups the links of a pair: node 2 link 1 to
    // node 0 link 3 is stored as {0, 3, 2, 1}.
    if (d.node_b < d.node_a) d = {b, l.b.link, a, l.a.link};
    f.links.push_back(d);
    // Parallel links are each listed in f.links but set the same entry here, so the degrees count
    // neighbours, not links.
    fabric.link(a, b);
  }
  std::sort(f.links.begin(), f.links.end(), [](const auto& x, const auto& y) {
    return std::tie(x.node_a, x.node_b, x.link_a) < std::tie(y.node_a, y.node_b, y.link_a);
  });
  for (int a = 0; a < n; ++a) f.degrees.push_back(fabric.degree(a));
  const std::vector<int> fabric_degrees = fabric.degrees_sorted();

  std::set<int> other_counts;
  for (size_t i = 0; i < list.size(); ++i) {
    const TopologyGraph* g = list[i];
    if (!graph_is_well_formed(g)) continue;
    // Graphs of another size cannot be renumbered onto the fabric; only their node counts are
    // kept, once each and in rising order.
    if (graph_node_count(g) != n) {
      other_counts.insert(graph_node_count(g));
      continue;
    }
    const SmallGraph graph = small_graph_of(g);
    const GraphMapping m = closest_mapping(fabric, graph);
    GraphComparison c;
    c.graph = static_cast<int>(i);
    c.shape = builtin ? builtin_shape(c.graph) : "";
    c.nodes = n;
    c.degrees = graph.degrees_sorted();
    c.degrees_match = c.degrees == fabric_degrees;
    c.node_order = m.order;
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) {
        // The pair is looked up under the graph's numbers, while missing and extra keep the
        // fabric's. With order {0, 2, 1}, fabric pair (0, 1) is tested as graph pair (0, 2).
        const bool in_graph =
            graph.links[m.order[static_cast<size_t>(a)]][m.order[static_cast<size_t>(b)]];
        if (in_graph && !fabric.links[a][b]) c.missing.push_back({a, b});
        if (!in_graph && fabric.links[a][b]) c.extra.push_back({a, b});
      }
    }
    f.closest.push_back(c);
  }
  // A stable sort keeps equally close graphs in list order. It must come before the cut to
  // CLOSEST_GRAPHS_SHOWN.
  std::stable_sort(f.closest.begin(), f.closest.end(), [](const auto& x, const auto& y) {
    return x.missing.size() + x.extra.size() < y.missing.size() + y.extra.size();
  });
  if (f.closest.size() > CLOSEST_GRAPHS_SHOWN) f.closest.resize(CLOSEST_GRAPHS_SHOWN);
  f.other_node_counts.assign(other_counts.begin(), other_counts.end());
}

}  // namespace

FallbackView explain_fallback(const FabricView& v, const std::vector<const TopologyGraph*>& list,
                              bool builtin) {
  FallbackView f;
  const sim::Event* unmatched = nullptr;
  const sim::Event* exit = nullptr;
  for (const auto& e : v.events) {
    if (e.code == EV_TOPOLOGY_UNMATCHED && unmatched == nullptr) unmatched = &e;
    if ((e.code == EV_INCOMPATIBLE_NODE || e.code == EV_NODE_CAPACITY) && exit == nullptr) {
      exit = &e;
    }
  }
  if (unmatched == nullptr && exit == nullptr) return f;
  f.fell_back = true;
  one_ended_links(v, f);
  if (exit != nullptr) f.causes.push_back(exit_cause(v, *exit));

  // Without an exit, unmatched cannot be null here, because the early return above covers the case
  // of neither.
  if (exit == nullptr) {
    // The record holds one less than the node count: 3 means 4 nodes. A record without that byte
    // counts as node 0 alone.
    const int n = unmatched->record.size() > 1 ? unmatched->record[1] + 1 : 1;
    f.compared = n <= SMALL_GRAPH_NODES;
    if (f.compared) compare_graphs(v, list, builtin, n, f);
    // An empty closest list says that no graph has this size only if the comparison ran; otherwise
    // the more general wording is used.
    if (!f.compared || !f.closest.empty()) {
      f.causes.push_back(strf("discovery found %d node%s whose links fit no graph of the %s list",
                              n, n == 1 ? "" : "s", builtin ? "built-in" : "platform"));
    } else {
      f.causes.push_back(strf("discovery found %d node%s, and no graph of the %s list has %d", n,
                              n == 1 ? "" : "s", builtin ? "built-in" : "platform", n));
    }
  }
  // Both branches above add a cause, so front() has one to return.
  f.summary = "fell back to node 0 alone: " + f.causes.front();
  return f;
}

}  // namespace htfabric::cli
