// Coherent discovery and matching on small simulated boards: numbering, recorded pairs, degrees,
// the node order found, and the routes that end up in the routing tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "coherent_support.h"

namespace {

using namespace htfabric;
using namespace coherent_test;
using sim::Family;

// A family 10h routing-table entry as write_full_route encodes it: request bit of link l is
// 1 << (l + 1), response bit 200h << (l + 1), broadcast: the node's own bit 18 and link l's bit
// 19 + l. ROUTE_SELF stands for the node itself.
uint32_t entry_10h(uint8_t request, uint8_t response, uint32_t broadcast_links) {
  const uint32_t req = request == ROUTE_SELF ? 1u : 1u << (request + 1);
  const uint32_t resp = response == ROUTE_SELF ? 0x200u : 0x200u << (response + 1);
  return req | resp | (1u << 18) | (broadcast_links << 19);
}

struct End {
  int node, link;
  bool operator==(const End&) const = default;
};
std::vector<std::pair<End, End>> pairs(const Phase& p) {
  std::vector<std::pair<End, End>> out;
  for (int k = 0; k < p.state.link_count; ++k)
    out.push_back(
        {{p.near_end(k).node, p.near_end(k).link}, {p.far_end(k).node, p.far_end(k).link}});
  return out;
}

TEST(Discovery, TwoNodesJoinedByTwoLinks) {
  sim::Machine m(wire_board(Family::F10h, 2, {{0, 0, 1, 2}, {0, 3, 1, 1}}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  // Node 1 is found once, over node 0's lower-numbered link; the second link is another pair.
  ASSERT_EQ(event_codes(m.events()), std::vector<uint32_t>{EV_NODE_DISCOVERED});
  EXPECT_EQ(m.events()[0].record, (std::vector<uint8_t>{4, 0, 0, 1}));
  EXPECT_EQ(pairs(p), (std::vector<std::pair<End, End>>{{{0, 0}, {1, 2}}, {{0, 3}, {1, 1}}}));
  EXPECT_EQ(p.state.node_degree[0], 1);
  EXPECT_EQ(p.state.node_degree[1], 1);
  EXPECT_EQ(node_numbers(m), (std::vector<int>{0, 1}));
}

TEST(Discovery, SquareIsNumberedBreadthFirstWithFourPairs) {
  // Positions 0-2-1-3-0 around the square, so that numbers and positions differ.
  sim::Machine m(
      wire_board(Family::F10h, 4, {{0, 0, 2, 1}, {0, 1, 3, 0}, {2, 0, 1, 2}, {3, 2, 1, 0}}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  // Node 0's neighbours become 1 and 2 in link order; the far corner becomes 3 from node 1, and
  // node 2's link to it reads token 3.
  EXPECT_EQ(node_numbers(m), (std::vector<int>{0, 3, 1, 2}));
  EXPECT_EQ(pairs(p), (std::vector<std::pair<End, End>>{
                          {{0, 0}, {1, 1}}, {{0, 1}, {2, 0}}, {{1, 0}, {3, 2}}, {{2, 2}, {3, 0}}}));
  ASSERT_EQ(events_with(m.events(), EV_NODE_DISCOVERED).size(), 3u);
  EXPECT_EQ(event_codes(m.events()).size(), 3u);
  EXPECT_EQ(std::vector<uint8_t>(p.state.node_order, p.state.node_order + 4),
            (std::vector<uint8_t>{0, 1, 2, 3}));
}

TEST(Discovery, LineAroundNodeZeroMatchesTheFourNodeLineRenumbered) {
  // Position 1 - position 0 - position 2 - position 3.
  sim::Machine m(wire_board(Family::F10h, 4, {{0, 0, 1, 0}, {0, 1, 2, 0}, {2, 1, 3, 0}}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  EXPECT_TRUE(events_with(m.events(), EV_TOPOLOGY_UNMATCHED).empty());
  EXPECT_EQ(std::vector<uint8_t>(p.state.node_order, p.state.node_order + 4),
            (std::vector<uint8_t>{0, 2, 1, 3}));
  EXPECT_EQ(std::vector<uint8_t>(p.state.node_order_inverse, p.state.node_order_inverse + 4),
            (std::vector<uint8_t>{0, 2, 1, 3}));
  // Node 1 plays graph node 2, whose entry toward graph node 3 is 0000: through node 0, link 0.
  EXPECT_EQ(route_entry(m, 1, 3), entry_10h(0, 0, 0));
}

TEST(Discovery, ParallelLinksRouteAndBroadcastOverTheFirstPair) {
  sim::Machine m(wire_board(Family::F10h, 2, {{0, 1, 1, 0}, {0, 5, 1, 3}}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  ASSERT_EQ(p.state.link_count, 2);
  EXPECT_EQ(route_entry(m, 0, 1), entry_10h(1, 1, 0));
  EXPECT_EQ(route_entry(m, 0, 0), entry_10h(ROUTE_SELF, ROUTE_SELF, 1u << 1));
  EXPECT_EQ(route_entry(m, 1, 0), entry_10h(0, 0, 0));
  EXPECT_EQ(route_entry(m, 1, 1), entry_10h(ROUTE_SELF, ROUTE_SELF, 1u << 0));
  // Entry 2 was the last probe identifier and is given back to each node.
  EXPECT_EQ(route_entry(m, 0, 2), entry_10h(ROUTE_SELF, ROUTE_SELF, 0));
  EXPECT_EQ(route_entry(m, 1, 2), entry_10h(ROUTE_SELF, ROUTE_SELF, 0));
}

TEST(Discovery, OneNodeFabricKeepsEverythingAtNodeZero) {
  sim::Machine m(wire_board(Family::F10h, 1, {}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  EXPECT_TRUE(m.events().empty());
  EXPECT_EQ(p.state.last_node, 0);
  EXPECT_EQ(p.state.link_count, 0);
  // Entry 0 from graph 0 (00FF): own broadcast bit only; entry 1 put back to the node itself.
  EXPECT_EQ(route_entry(m, 0, 0), entry_10h(ROUTE_SELF, ROUTE_SELF, 0));
  EXPECT_EQ(route_entry(m, 0, 1), entry_10h(ROUTE_SELF, ROUTE_SELF, 0));
  EXPECT_TRUE(m.was_written(0, 0, 0x44));
  for (uint16_t d = 2; d < 8; ++d) EXPECT_FALSE(m.was_written(0, 0, uint16_t(0x40 + 4 * d))) << d;
  EXPECT_EQ(m.reg(0, 0, 0x6C) & 1u, 0u);  // routing by the table
}

TEST(Discovery, EightNodesWriteNoRoutingEntryBeyondTheFabric) {
  // The eight-node mesh: processor p's link toward q is q when q < p, else q - 1.
  std::vector<Wire> wires;
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) wires.push_back({a, uint8_t(b - 1), b, uint8_t(a)});
  sim::Machine m(wire_board(Family::F10h, 8, wires));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  EXPECT_EQ(event_codes(m.events()), std::vector<uint32_t>(7, EV_NODE_DISCOVERED));
  EXPECT_EQ(p.state.link_count, 28);
  std::vector<int> numbers = node_numbers(m);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Entry 8 would be F0:60h. Its writes per node: node number, token (not on node 0) and the two
  // totals, so 3 + 7 * 4 in all and nothing from a route writer.
  std::map<int, int> writes_of_60h;
  for (const auto& a : m.trace()) {
    if (a.kind != sim::AccessKind::ConfigWrite) continue;
    if (address_bus(a.address) != 0 || address_device(a.address) < 0x18) continue;
    if (address_function(a.address) == 0 && address_register(a.address) == 0x60)
      ++writes_of_60h[a.claimed_by.position];
  }
  int total = 0;
  for (auto [position, count] : writes_of_60h) {
    EXPECT_EQ(count, position == 0 ? 3 : 4) << "position " << position;
    total += count;
  }
  EXPECT_EQ(total, 31);
}

}  // namespace
