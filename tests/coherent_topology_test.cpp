// The topology graphs: the built-in list against the shapes it stands for, the accessors, and the
// rules a graph must keep before matching uses it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coherent/topology.h"

namespace {

using htfabric::builtin_topologies;
using htfabric::graph_broadcast_links;
using htfabric::graph_is_edge;
using htfabric::graph_is_well_formed;
using htfabric::graph_node_count;
using htfabric::graph_request_route;
using htfabric::graph_response_route;

using Edges = std::set<std::pair<int, int>>;

struct Shape {
  std::string name;
  int nodes;
  Edges links;
};

Edges mesh(int n) {
  Edges e;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) e.insert({a, b});
  return e;
}

// The shapes of the built-in list, in list order.
std::vector<Shape> builtin_shapes() {
  return {
      {"single node", 1, {}},
      {"node pair", 2, {{0, 1}}},
      {"three-node line", 3, {{0, 1}, {0, 2}}},
      {"triangle", 3, {{0, 1}, {0, 2}, {1, 2}}},
      {"four-node line", 4, {{0, 1}, {0, 2}, {1, 3}}},
      {"four-node star", 4, {{0, 2}, {1, 2}, {2, 3}}},
      {"triangle with tail", 4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}}},
      {"square", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}},
      {"square with diagonal", 4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
      {"full mesh 4", 4, mesh(4)},
      {"full mesh 5", 5, mesh(5)},
      {"full mesh 6", 6, mesh(6)},
      {"full mesh 7", 7, mesh(7)},
      {"full mesh 8", 8, mesh(8)},
      {"crossed ladder",
       8,
       {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 7}}},
      {"ladder",
       8,
       {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}},
  };
}

uint8_t u8(int v) {
  return static_cast<uint8_t>(v);
}

TEST(BuiltinTopologies, SixteenGraphsWithTheListedShapesThenNull) {
  const TopologyGraph* const* list = builtin_topologies();
  const auto shapes = builtin_shapes();
  for (size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE("graph " + std::to_string(i) + ": " + shapes[i].name);
    ASSERT_NE(list[i], nullptr);
    const int n = graph_node_count(list[i]);
    ASSERT_EQ(n, shapes[i].nodes);
    Edges found;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        if (graph_is_edge(list[i], u8(a), u8(b))) found.insert({std::min(a, b), std::max(a, b)});
    EXPECT_EQ(found, shapes[i].links);
    EXPECT_TRUE(graph_is_well_formed(list[i]));
  }
  EXPECT_EQ(list[shapes.size()], nullptr);
}

// Following each graph's own routes and broadcast bytes: every request and response reaches its
// destination, every broadcast reaches every node exactly once. This checks the transcribed bytes
// independently of the link lists above.
TEST(BuiltinTopologies, RoutesReachTheirDestinationAndBroadcastsEveryNodeOnce) {
  const TopologyGraph* const* list = builtin_topologies();
  for (int i = 0; list[i] != nullptr; ++i) {
    SCOPED_TRACE("graph " + std::to_string(i));
    const TopologyGraph* g = list[i];
    const int n = graph_node_count(g);
    for (int s = 0; s < n; ++s) {
      for (int d = 0; d < n; ++d) {
        for (bool response : {false, true}) {
          int at = s;
          int hops = 0;
          while (at != d && hops <= n) {
            at = response ? graph_response_route(g, u8(at), u8(d))
                          : graph_request_route(g, u8(at), u8(d));
            ++hops;
          }
          EXPECT_EQ(at, d) << "from " << s << " to " << d << (response ? " (response)" : "");
        }
      }
      // Broadcast from s: s delivers to itself and sends to the nodes of its self entry; every
      // node that receives it forwards it as its entry for s says.
      std::vector<int> received(n, 0);
      std::vector<int> pending{s};
      received[s] = 1;
      while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        const uint8_t mask = graph_broadcast_links(g, u8(at), u8(s));
        for (int k = 0; k < 8; ++k) {
          if (!((mask >> k) & 1)) continue;
          ASSERT_LT(k, n);
          ++received[k];
          if (received[k] == 1) pending.push_back(k);
        }
      }
      for (int k = 0; k < n; ++k)
        EXPECT_EQ(received[k], 1) << "broadcast from " << s << " at " << k;
    }
  }
}

TEST(BuiltinTopologies, SingleNodeGraphIsThreeBytes) {
  const TopologyGraph* g = builtin_topologies()[0];
  EXPECT_EQ(g[0], 0x01);
  EXPECT_EQ(g[1], 0x00);
  EXPECT_EQ(g[2], 0xFF);
}

TEST(BuiltinTopologies, FullMeshesFollowTheMeshRule) {
  const TopologyGraph* const* list = builtin_topologies();
  for (int i = 9; i <= 13; ++i) {
    SCOPED_TRACE("graph " + std::to_string(i));
    const TopologyGraph* g = list[i];
    const int n = graph_node_count(g);
    ASSERT_EQ(n, i - 5);
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        const int entry = 1 + 2 * (a * n + b);
        if (a == b) {
          EXPECT_EQ(g[entry], ((1 << n) - 1) & ~(1 << a));
          EXPECT_EQ(g[entry + 1], 0xFF);
        } else {
          EXPECT_EQ(g[entry], 0x00);
          EXPECT_EQ(g[entry + 1], b * 0x11);
        }
      }
    }
  }
}

TEST(GraphAccessors, ReadTheEntryOfRowAColumnB) {
  const TopologyGraph* const* list = builtin_topologies();
  const TopologyGraph* line = list[4];  // 2-0-1-3
  // Node 2 reaches nodes 1 and 3 through node 0 (entries (2, 1) and (2, 3) are 0000).
  EXPECT_EQ(graph_request_route(line, 2, 1), 0);
  EXPECT_EQ(graph_request_route(line, 2, 3), 0);
  EXPECT_EQ(graph_response_route(line, 2, 3), 0);
  // Node 0 forwards a broadcast from node 1 to node 2 only.
  EXPECT_EQ(graph_broadcast_links(line, 0, 1), 0x04);
  // Entry (1, 3) is 0133: broadcast to node 0, route byte 33h.
  EXPECT_EQ(graph_broadcast_links(line, 1, 3), 0x01);
  EXPECT_EQ(graph_request_route(line, 1, 3), 3);

  // Crossed ladder entry (0, 3) is 0012: requests by node 2, responses by node 1.
  const TopologyGraph* crossed = list[14];
  EXPECT_EQ(graph_request_route(crossed, 0, 3), 2);
  EXPECT_EQ(graph_response_route(crossed, 0, 3), 1);

  for (int i = 0; list[i] != nullptr; ++i) {
    for (int a = 0; a < graph_node_count(list[i]); ++a) {
      EXPECT_FALSE(graph_is_edge(list[i], u8(a), u8(a))) << "graph " << i << " node " << a;
    }
  }
}

TEST(GraphValidation, GraphsThatBreakTheFormatAreRejected) {
  // Graph 1 (node pair) and graph 2 (line 1-0-2) as the bases the rows alter.
  const std::vector<uint8_t> pair = {2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF};
  const std::vector<uint8_t> line = {3,    0x06, 0xFF, 0x04, 0x11, 0x02, 0x22, 0x00, 0x00, 0x01,
                                     0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF};
  auto with = [](std::vector<uint8_t> g, size_t index, uint8_t value) {
    g[index] = value;
    return g;
  };
  // Byte index of entry (a, b) in an n-node graph: broadcast byte, route byte right after it.
  auto bcast = [](int n, int a, int b) { return static_cast<size_t>(1 + 2 * (a * n + b)); };
  auto route = [&](int n, int a, int b) { return bcast(n, a, b) + 1; };

  struct Row {
    std::string name;
    std::vector<uint8_t> graph;
    bool well_formed;
  };
  const std::vector<Row> rows = {
      {"node pair as built in", pair, true},
      {"line as built in", line, true},
      {"self entry route byte is not looked at", with(line, route(3, 1, 1), 0x00), true},
      {"no nodes", {0}, false},
      {"nine nodes", {9}, false},
      {"asymmetric link: 0 sends to 1 directly, 1 does not", with(pair, route(2, 1, 0), 0x11),
       false},
      {"response through a node not linked to the row", with(line, route(3, 1, 2), 0x20), false},
      {"request route nibble beyond the node count", with(line, route(3, 1, 2), 0x09), false},
      {"response route nibble Fh outside the self entry", with(line, route(3, 1, 2), 0xF0), false},
      {"broadcast forwarded to a node not linked to the row", with(line, bcast(3, 1, 1), 0x04),
       false},
      {"broadcast bit beyond the node count", with(line, bcast(3, 0, 0), 0x0E), false},
      {"broadcast bit naming the row's own node", with(pair, bcast(2, 0, 0), 0x03), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(graph_is_well_formed(row.graph.data()) != 0, row.well_formed);
  }
}

}  // namespace
