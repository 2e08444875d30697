// The ways discovery and matching give up: each exit's exact event records and the state it
// leaves, plus the two guards that keep discovery inside the eight-node tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coherent_support.h"

namespace {

using namespace htfabric;
using namespace coherent_test;
using sim::Family;

struct Expected {
  uint32_t severity, code;
  std::vector<uint8_t> record;
};

void expect_events(const std::vector<sim::Event>& events, const std::vector<Expected>& expected) {
  ASSERT_EQ(event_codes(events).size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(events[i].severity, expected[i].severity);
    EXPECT_EQ(events[i].code, expected[i].code);
    EXPECT_EQ(events[i].record, expected[i].record);
  }
}

// Node 0's entries for destinations 0 to 7 all keep requests and responses at node 0 with only
// its own broadcast bit: 1 | 200h | (1 << 18) on family 10h, 1 | 100h | (1 << 16) on 0Fh.
void expect_node0_alone(const sim::Machine& m, Family family) {
  const uint32_t self = family == Family::F10h ? 0x40201u : 0x10101u;
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(route_entry(m, 0, d), self) << "entry " << d;
    EXPECT_TRUE(m.was_written(0, 0, uint16_t(0x40 + 4 * d))) << "entry " << d;
  }
}

uint32_t link_control(const sim::Machine& m, int position, uint8_t link) {
  return m.reg(position, link < 4 ? 0 : 4, uint16_t(0x84 + 0x20 * (link & 3)));
}

TEST(DiscoveryExits, UnsupportedBootNodeStandsAloneUnnumbered) {
  sim::BoardBuilder b(Family::F10h);
  b.processors(2).link(0, 0, 1, 0);
  b.at(0).model = 8;  // family 10h supports models 0 to 7
  sim::Machine m(b.build());
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  // No link was recorded, so the one-node graph matches afterwards.
  expect_events(m.events(), {{SEV_ERROR, EV_INCOMPATIBLE_NODE, {4, 0, 0xFF, 0}}});
  EXPECT_EQ(p.state.last_node, 0);
  EXPECT_EQ(p.state.link_count, 0);
  expect_node0_alone(m, Family::F10h);
  EXPECT_FALSE(m.was_written(0, 0, 0x6C));  // routing never enabled on this path
  EXPECT_EQ(m.reg(1, 0, 0x60), m.reset_reg(1, 0, 0x60));
}

TEST(DiscoveryExits, IncompatibleNodeStopsNodeZerosCoherentLinks) {
  // Family 0Fh node 0: position 1 (0Fh) is found first, position 2 (10h) is of another family.
  sim::BoardBuilder b(Family::F0Fh);
  b.processors(2).processors(1, Family::F10h);
  b.link(0, 0, 1, 0).link(0, 2, 2, 0);
  sim::Machine m(b.build());
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  // The recorded link to node 1 left node 0 with degree 1, so no one-node graph fits either.
  expect_events(m.events(), {{SEV_INFO, EV_NODE_DISCOVERED, {4, 0, 0, 1}},
                             {SEV_ERROR, EV_INCOMPATIBLE_NODE, {4, 0, 2, 1}},
                             {SEV_ERROR, EV_TOPOLOGY_UNMATCHED, {2, 0}}});
  EXPECT_EQ(p.state.last_node, 0);
  EXPECT_EQ(p.state.link_count, 0);
  EXPECT_EQ(p.state.node_degree[0], 1);
  expect_node0_alone(m, Family::F0Fh);
  for (uint8_t link : {uint8_t{0}, uint8_t{2}}) {
    EXPECT_EQ((link_control(m, 0, link) >> 6) & 3u, 3u) << "link " << int(link);
  }
  // Node 1 keeps its token.
  EXPECT_EQ((m.reg(1, 0, 0x60) >> 16) & 0xFu, 1u);
}

TEST(DiscoveryExits, CapacityExitLeavesLinksRunning) {
  // Position 1 can join only two-node fabrics; the third node found exceeds that.
  sim::BoardBuilder b(Family::F0Fh);
  b.processors(3).link(0, 0, 1, 0).link(0, 1, 2, 0);
  b.at(1).capacity = 2;
  sim::Machine m(b.build());
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  expect_events(m.events(), {{SEV_INFO, EV_NODE_DISCOVERED, {4, 0, 0, 1}},
                             {SEV_ERROR, EV_NODE_CAPACITY, {5, 0, 1, 2, 2}},
                             {SEV_ERROR, EV_TOPOLOGY_UNMATCHED, {2, 0}}});
  EXPECT_EQ(p.state.last_node, 0);
  EXPECT_EQ(p.state.link_count, 0);
  EXPECT_EQ(p.state.node_limit, 2);
  expect_node0_alone(m, Family::F0Fh);
  for (uint8_t link : {uint8_t{0}, uint8_t{1}}) {
    EXPECT_EQ((link_control(m, 0, link) >> 6) & 3u, 0u) << "link " << int(link);
  }
  EXPECT_EQ((m.reg(2, 0, 0x60) >> 16) & 0xFu, 0u);  // the third node never got a token
}

TEST(DiscoveryExits, FullLinkTableKeepsWhatWasFound) {
  sim::Machine m(wire_board(Family::F10h, 2, {{0, 0, 1, 0}}));
  Phase p;
  // 64 pairs already recorded, none of them touching the board's nodes 0 and 1 (node 7 to node 7:
  // discovery counts the neighbours of every pair in its table when it ends).
  ASSERT_EQ(p.run(m,
                  [&](FabricState* s) {
                    for (auto& end : s->ports) {
                      end = PortRecord{};
                      end.kind = PORT_PROCESSOR;
                      end.link = 3;
                      end.node = 7;
                    }
                    s->link_count = 64;
                    discover_coherent(s);
                  }),
            sim::Outcome::Completed);
  // Node 1 is numbered in the same step, so it stays while its pair is not recorded.
  expect_events(m.events(), {{SEV_INFO, EV_NODE_DISCOVERED, {4, 0, 0, 1}},
                             {SEV_ERROR, EV_LINK_TABLE_FULL, {6, 0, 0, 1, 1, 8}}});
  EXPECT_EQ(p.state.last_node, 1);
  EXPECT_EQ(p.state.link_count, 64);
  EXPECT_EQ(p.state.node_degree[0], 0);
  EXPECT_EQ((m.reg(1, 0, 0x60) >> 16) & 0xFu, 1u);
}

TEST(DiscoveryExits, UnmatchedTopologyFallsBackToNodeZero) {
  // A line of five: of five nodes only the full mesh is built in.
  sim::Machine m(
      wire_board(Family::F10h, 5, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}, {3, 1, 4, 0}}));
  Phase p;
  ASSERT_EQ(p.run(m), sim::Outcome::Completed);
  ASSERT_EQ(events_with(m.events(), EV_NODE_DISCOVERED).size(), 4u);
  const auto unmatched = events_with(m.events(), EV_TOPOLOGY_UNMATCHED);
  ASSERT_EQ(unmatched.size(), 1u);
  EXPECT_EQ(unmatched[0].severity, uint32_t(SEV_ERROR));
  EXPECT_EQ(unmatched[0].record, (std::vector<uint8_t>{2, 4}));
  EXPECT_EQ(p.state.last_node, 0);
  EXPECT_EQ(p.state.link_count, 0);
  EXPECT_EQ(m.reg(0, 0, 0x6C) & 1u, 0u);
  // Completion then counts node 0 alone: node count 1, two cores.
  EXPECT_EQ((m.reg(0, 0, 0x60) >> 4) & 7u, 0u);
  EXPECT_EQ((m.reg(0, 0, 0x60) >> 16) & 0x1Fu, 1u);
  EXPECT_EQ((m.reg(1, 0, 0x68) >> 15) & 1u, 0u);
}

// A token read through the probe that names no node numbered so far comes from stale or corrupt
// hardware. It must not become a node number (it would index the eight-node matrices and the
// routing tables); the far node is treated as incompatible.
TEST(DiscoveryGuards, TokenAboveTheLastNodeIsAnIncompatibleNode) {
  for (uint32_t token : {5u, 15u}) {
    SCOPED_TRACE("token " + std::to_string(token));
    sim::Machine m(wire_board(Family::F10h, 2, {{0, 0, 1, 0}}));
    m.set_reg(1, 0, 0x60, token << 16);
    Phase p;
    ASSERT_EQ(p.run(m), sim::Outcome::Completed);
    expect_events(m.events(), {{SEV_ERROR, EV_INCOMPATIBLE_NODE, {4, 0, 0, 0}}});
    EXPECT_EQ(p.state.last_node, 0);
    EXPECT_EQ(p.state.link_count, 0);
    EXPECT_EQ(p.state.node_degree[0], 0);
    expect_node0_alone(m, Family::F10h);
  }
}

// Node 7 has no probe identifier: node number 8 has no routing-table entry (entry 8 would be
// F0:60h) and no configuration device (device 20h wraps to bus 0, device 0). A link of node 7
// that no lower node recorded must be passed over.
TEST(DiscoveryGuards, NodeSevenLinkNotRecordedFromBelowIsPassedOver) {
  // A ring of eight: position k's link 0 leads to k - 1, link 1 to k + 1. Breadth-first numbering
  // makes position 4 node 7, found from position 5 (node 5); position 3 (node 6) would record its
  // link to position 4, but that end's failure flag stays set.
  std::vector<Wire> ring;
  for (int k = 0; k < 8; ++k) ring.push_back({k, 1, (k + 1) % 8, 0});
  sim::Board board = wire_board(Family::F10h, 8, ring);
  sim::BoardBuilder b(Family::F10h);
  b.board() = board;
  b.fault(3, 1, "fail-stuck");
  sim::Machine m(b.build());
  Phase p;
  ASSERT_EQ(p.run(m, discover_coherent), sim::Outcome::Completed);
  EXPECT_EQ(event_codes(m.events()), std::vector<uint32_t>(7, EV_NODE_DISCOVERED));
  EXPECT_EQ(p.state.last_node, 7);
  EXPECT_EQ(p.state.link_count, 7);
  EXPECT_EQ(node_numbers(m), (std::vector<int>{0, 2, 4, 6, 7, 5, 3, 1}));
  for (const auto& a : m.trace()) {
    if (a.kind != sim::AccessKind::ConfigRead && a.kind != sim::AccessKind::ConfigWrite) continue;
    EXPECT_FALSE(address_bus(a.address) == 0 && address_device(a.address) < 0x18)
        << std::hex << "access to " << a.address;
  }
}

}  // namespace
