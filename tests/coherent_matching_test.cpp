// Topology matching on a hand-filled fabric state: which graph and node order win, and the exact
// route arguments written, through a family record whose route writer only records its calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "coherent/coherent.h"
#include "coherent/topology.h"
#include "family/family_ops.h"
#include "family/operations.h"

namespace {

using namespace htfabric;

struct RouteWrite {
  uint8_t node, destination, request, response;
  uint32_t broadcast;
  bool operator==(const RouteWrite&) const = default;
};

std::vector<RouteWrite> g_writes;
std::vector<uint8_t> g_enabled;
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_events;

void record_full_route(uint8_t node, uint8_t destination, uint8_t request, uint8_t response,
                       uint32_t broadcast, const FamilyOps*) {
  g_writes.push_back({node, destination, request, response, broadcast});
}
void record_enable_routing(uint8_t node, const FamilyOps*) {
  g_enabled.push_back(node);
}
void record_event(uint32_t, uint32_t code, const EventRecord* record) {
  const uint8_t* bytes = &record->length;
  g_events.push_back({code, std::vector<uint8_t>(bytes, bytes + record->length)});
}

// One coherent link as discovery records it: near end (node, link), far end (node, link).
struct Pair {
  uint8_t near_node, near_link, far_node, far_link;
};

class Matching : public ::testing::Test {
 protected:
  void SetUp() override {
    g_writes.clear();
    g_enabled.clear();
    g_events.clear();
    std::memset(&ops_, 0, sizeof ops_);
    ops_.max_links = 8;
    ops_.max_nodes = 8;
    ops_.write_full_route = record_full_route;
    ops_.enable_routing = record_enable_routing;
    std::memset(&config_, 0, sizeof config_);
    config_.notify_event = record_event;
    std::memset(&state_, 0, sizeof state_);
    state_.config = &config_;
    state_.ops = &ops_;
  }

  // Fills pairs, degrees and adjacency as discovery leaves them.
  void fabric(uint8_t last_node, const std::vector<Pair>& pairs) {
    state_.last_node = last_node;
    for (const Pair& p : pairs) {
      PortRecord& a = state_.ports[2 * state_.link_count];
      PortRecord& b = state_.ports[2 * state_.link_count + 1];
      a = PortRecord{};
      b = PortRecord{};
      a.kind = b.kind = PORT_PROCESSOR;
      a.node = p.near_node;
      a.link = p.near_link;
      b.node = p.far_node;
      b.link = p.far_link;
      ++state_.link_count;
      if (!state_.fabric_links[p.near_node][p.far_node]) {
        state_.fabric_links[p.near_node][p.far_node] = 1;
        state_.fabric_links[p.far_node][p.near_node] = 1;
        ++state_.node_degree[p.near_node];
        ++state_.node_degree[p.far_node];
      }
    }
  }

  void platform_list(std::vector<const uint8_t*> graphs) {
    list_ = std::move(graphs);
    list_.push_back(nullptr);
    config_.topologies = list_.data();
  }

  std::vector<uint8_t> order() const {
    return {state_.node_order, state_.node_order + state_.last_node + 1};
  }
  std::vector<uint8_t> inverse() const {
    return {state_.node_order_inverse, state_.node_order_inverse + state_.last_node + 1};
  }
  const RouteWrite* write_for(uint8_t node, uint8_t destination) const {
    for (const auto& w : g_writes)
      if (w.node == node && w.destination == destination) return &w;
    return nullptr;
  }

  FamilyOps ops_;
  PlatformConfig config_;
  FabricState state_;
  std::vector<const uint8_t*> list_;
};

TEST_F(Matching, SingleNodeMatchesGraph0AndResetsEntry1) {
  fabric(0, {});
  match_topology(&state_);
  const std::vector<RouteWrite> expected = {{0, 0, ROUTE_SELF, ROUTE_SELF, 0},
                                            {0, 1, ROUTE_SELF, ROUTE_SELF, 0}};
  EXPECT_EQ(g_writes, expected);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(Matching, SquareFailsOnDegreeUntilGraph7WithIdentityOrder) {
  // 0-1 by links 0/0, 0-2 by 1/0, 1-3 by 1/0, 2-3 by 1/1.
  fabric(3, {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 3, 0}, {2, 1, 3, 1}});
  match_topology(&state_);
  ASSERT_TRUE(g_events.empty());
  EXPECT_EQ(order(), (std::vector<uint8_t>{0, 1, 2, 3}));
  const TopologyGraph* square = builtin_topologies()[7];
  for (uint8_t a = 0; a < 4; ++a)
    for (uint8_t b = 0; b < 4; ++b)
      EXPECT_EQ(state_.graph_links[a][b], graph_is_edge(square, a, b)) << int(a) << "," << int(b);
  // Graph 7 entry (0, 3) is 0022: toward node 3 by node 2 (link 1); no forwarding.
  EXPECT_EQ(*write_for(0, 3), (RouteWrite{0, 3, 1, 1, 0}));
  // Entry (0, 0) is 06FF: own broadcasts to nodes 1 and 2, links 0 and 1.
  EXPECT_EQ(*write_for(0, 0), (RouteWrite{0, 0, ROUTE_SELF, ROUTE_SELF, 0x3}));
  // Entry (3, 1) is 0411: node 3 toward 1 by link 0; a broadcast from 1 goes on to node 2 (link 1).
  EXPECT_EQ(*write_for(3, 1), (RouteWrite{3, 1, 0, 0, 0x2}));
}

TEST_F(Matching, LineWithNodeZeroInsideMatchesGraph4Renumbered) {
  // Fabric 1-0-2-3: discovered as 0-1 (link 0), 0-2 (link 1), 2-3 (link 2 of node 2).
  fabric(3, {{0, 0, 1, 1}, {0, 1, 2, 0}, {2, 2, 3, 3}});
  match_topology(&state_);
  ASSERT_TRUE(g_events.empty());
  EXPECT_EQ(order(), (std::vector<uint8_t>{0, 2, 1, 3}));
  EXPECT_EQ(inverse(), (std::vector<uint8_t>{0, 2, 1, 3}));
  // Fabric node 1 plays graph node 2, whose entry (2, 3) is 0000: through fabric node 0 (link 1).
  EXPECT_EQ(*write_for(1, 3), (RouteWrite{1, 3, 1, 1, 0}));
  // Nodes are written from the highest number down, entries 0 to 3 then entry 4.
  ASSERT_EQ(g_writes.size(), 20u);
  for (size_t i = 0; i < g_writes.size(); ++i) {
    EXPECT_EQ(g_writes[i].node, 3 - i / 5);
    EXPECT_EQ(g_writes[i].destination, i % 5);
  }
}

TEST_F(Matching, ParallelLinksUseTheFirstRecordedPair) {
  fabric(1, {{0, 2, 1, 1}, {0, 5, 1, 4}});
  match_topology(&state_);
  ASSERT_TRUE(g_events.empty());
  EXPECT_EQ(*write_for(0, 1), (RouteWrite{0, 1, 2, 2, 0}));
  EXPECT_EQ(*write_for(0, 0), (RouteWrite{0, 0, ROUTE_SELF, ROUTE_SELF, 1u << 2}));
  EXPECT_EQ(*write_for(1, 0), (RouteWrite{1, 0, 1, 1, 0}));
  EXPECT_EQ(*write_for(1, 1), (RouteWrite{1, 1, ROUTE_SELF, ROUTE_SELF, 1u << 1}));
  EXPECT_EQ(find_link_to(1, 0, &state_), 1);
  EXPECT_EQ(find_link_to(0, 3, &state_), LINK_NONE);
}

TEST_F(Matching, EightNodesWriteNoEntryBeyondTheFabric) {
  // The ladder of graph 15 with node numbers as they are.
  const std::vector<std::pair<int, int>> ladder = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4},
                                                   {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
  std::vector<uint8_t> next_link(8, 0);
  std::vector<Pair> pairs;
  for (auto [a, b] : ladder)
    pairs.push_back({uint8_t(a), next_link[a]++, uint8_t(b), next_link[b]++});
  fabric(7, pairs);
  match_topology(&state_);
  ASSERT_TRUE(g_events.empty());
  EXPECT_EQ(g_writes.size(), 64u);
  for (const auto& w : g_writes) {
    EXPECT_LT(w.destination, 8);
    EXPECT_TRUE(w.request < 8 || w.request == ROUTE_SELF);
    EXPECT_TRUE(w.response < 8 || w.response == ROUTE_SELF);
    EXPECT_LT(w.broadcast, 1u << 8);
  }
}

TEST_F(Matching, NoFittingGraphFallsBackToNodeZeroAlone) {
  const uint8_t pair[] = {2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF};
  struct Row {
    std::string name;
    uint8_t last_node;
    std::vector<Pair> pairs;
    std::vector<const uint8_t*> list;  // empty: the built-in list
    bool platform;
  };
  const std::vector<Row> rows = {
      // Left by a discovery exit: node 0 alone, yet its degree still counts the lost link.
      {"stale degree after an exit", 0, {{0, 0, 1, 0}}, {}, false},
      {"platform list holding no graph", 1, {{0, 0, 1, 0}}, {}, true},
      {"platform list without the node count", 2, {{0, 0, 1, 0}, {0, 1, 2, 0}}, {pair}, true},
      // Every connected shape of four nodes is built in, but of five nodes only the mesh.
      {"five-node line", 4, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}, {3, 1, 4, 0}}, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    fabric(row.last_node, row.pairs);
    if (row.last_node == 0) state_.link_count = 0;  // the exit emptied the pairs
    if (row.platform) platform_list(row.list);
    const uint8_t last_node = state_.last_node;
    match_topology(&state_);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, uint32_t(EV_TOPOLOGY_UNMATCHED));
    EXPECT_EQ(g_events[0].second, (std::vector<uint8_t>{2, last_node}));
    EXPECT_EQ(state_.last_node, 0);
    EXPECT_EQ(state_.link_count, 0);
    EXPECT_EQ(g_enabled, (std::vector<uint8_t>{0}));
    EXPECT_TRUE(g_writes.empty());
  }
}

// A platform graph that names a node its row is not linked to would make find_link_to answer
// LINK_NONE, and the route writer would shift by it. Such a graph is passed over as not matching.
TEST_F(Matching, MalformedPlatformGraphIsPassedOverBeforeAnyRouteIsComputed) {
  // Graph 2, the line 1-0-2, as the base.
  const std::vector<uint8_t> line = {3,    0x06, 0xFF, 0x04, 0x11, 0x02, 0x22, 0x00, 0x00, 0x01,
                                     0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF};
  auto with = [&](size_t index, uint8_t value) {
    auto g = line;
    g[index] = value;
    return g;
  };
  struct Row {
    std::string name;
    std::vector<uint8_t> graph;
  };
  // Entry (1, 2): bytes 11 and 12; entry (1, 1): bytes 9 and 10.
  const std::vector<Row> rows = {
      {"response of node 1 toward 2 through node 2, not linked", with(12, 0x20)},
      {"response route nibble 9, beyond the graph", with(12, 0x90)},
      {"node 1 forwards its own broadcast to node 2, not linked", with(9, 0x05)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool valid_graph_behind : {false, true}) {
      SCOPED_TRACE(valid_graph_behind ? "then the built-in line" : "alone");
      SetUp();
      fabric(2, {{0, 0, 1, 0}, {0, 1, 2, 0}});
      std::vector<const uint8_t*> list = {row.graph.data()};
      if (valid_graph_behind) list.push_back(line.data());
      platform_list(list);
      match_topology(&state_);
      for (const auto& w : g_writes) {
        EXPECT_TRUE(w.request < 8 || w.request == ROUTE_SELF);
        EXPECT_TRUE(w.response < 8 || w.response == ROUTE_SELF);
        EXPECT_LT(w.broadcast, 1u << 8);
      }
      if (valid_graph_behind) {
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(g_writes.size(), 12u);
        // Entry (1, 2) of the line is 0000: toward node 2 through node 0 (link 0).
        EXPECT_EQ(*write_for(1, 2), (RouteWrite{1, 2, 0, 0, 0}));
      } else {
        std::vector<uint32_t> codes;
        for (const auto& e : g_events) codes.push_back(e.first);
        EXPECT_EQ(codes, (std::vector<uint32_t>{EV_TOPOLOGY_UNMATCHED}));
        EXPECT_TRUE(g_writes.empty());
      }
    }
  }
}

TEST_F(Matching, SearchTriesCandidatesInOrderAndKeepsTheFirstOrderThatAgrees) {
  // A star with fabric node 2 at its centre, as in graph 5: fabric node 0 (degree 1) may play graph
  // node 0, 1 or 3, tried in that order; the identity is the first complete order that agrees.
  fabric(3, {{0, 0, 2, 0}, {1, 0, 2, 1}, {2, 2, 3, 0}});
  state_.last_node = 3;
  const TopologyGraph* star = builtin_topologies()[5];
  for (uint8_t a = 0; a < 4; ++a) {
    state_.graph_degree[a] = 0;
    for (uint8_t b = 0; b < 4; ++b) {
      state_.graph_links[a][b] = graph_is_edge(star, a, b);
      state_.graph_degree[a] = uint8_t(state_.graph_degree[a] + state_.graph_links[a][b]);
    }
  }
  EXPECT_TRUE(search_node_order(0, &state_));
  EXPECT_EQ(order(), (std::vector<uint8_t>{0, 1, 2, 3}));
  // A fabric node of degree 2 has no counterpart in the star.
  state_.node_degree[0] = 2;
  EXPECT_FALSE(search_node_order(0, &state_));
}

}  // namespace
