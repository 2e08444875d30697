// init_chains: node 0's southbridge chain first and unconditionally, then every non-coherent link
// of every node, and the chains of a larger fabric reached through its routes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/htfabric.h"

namespace {

using chain_test::ChainPhase;
using chain_test::event;
using chain_test::map_entry;

TEST(ChainPhase, SouthbridgeChainComesFirstDespiteSkipLinkAndOnlyOnce) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1).chain(0, 0, "other", {sim::Device{}}).chain(0, 2, "sb", {sim::Device{}});
  b.at(0).southbridge_link = 2;
  b.platform().skip_link = std::vector<std::array<uint8_t, 2>>{{0, 2}};
  ChainPhase phase(b.build());
  phase.init_chains();

  EXPECT_EQ(phase.events(), (std::vector<std::string>{event(EV_CHAIN_DEPTH, {0, 2, 0}),
                                                      event(EV_CHAIN_DEPTH, {0, 0, 0})}));
  EXPECT_EQ(phase.node0_maps(), (std::vector<uint32_t>{map_entry(0x00, 0x3F, 0, 2),
                                                       map_entry(0x40, 0x7F, 0, 0), 0, 0}));
  ASSERT_EQ(phase.state().link_count, 2);
  EXPECT_EQ(phase.near_end(0).link, 2);
  EXPECT_EQ(phase.near_end(1).link, 0);
  EXPECT_EQ(phase.machine().device_unit_id("sb", 0), 1);
  EXPECT_EQ(phase.machine().device_unit_id("other", 0), 1);
}

TEST(ChainPhase, SkippedLinkIsNotTestedForFailure) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1).chain(0, 1, "io", {sim::Device{}}).fault(0, 1, "fail-once");
  b.at(0).southbridge_link = 3;
  b.platform().skip_link = std::vector<std::array<uint8_t, 2>>{{0, 1}};
  ChainPhase phase(b.build());
  phase.init_chains();

  for (const sim::Event& e : phase.machine().events()) {
    EXPECT_NE(e.code, static_cast<uint32_t>(EV_LINK_FAILURE));
  }
  EXPECT_EQ(phase.machine().device_unit_id("io", 0), 0);
  EXPECT_EQ(phase.state().bus_maps_used, 1);  // the southbridge chain alone, empty
}

// The phase starts its own bus cursors from the block, whatever the record held before.
TEST(ChainPhase, BusCursorsStartFromTheBlock) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1).chain(0, 2, "sb", {sim::Device{}});
  b.at(0).southbridge_link = 2;
  b.platform().bus_first = 0x20;
  ChainPhase phase(b.build());
  phase.state().next_bus = 0x90;
  phase.state().bus_maps_used = 3;
  phase.init_chains();

  EXPECT_EQ(phase.node0_maps(), (std::vector<uint32_t>{map_entry(0x20, 0x5F, 0, 2), 0, 0, 0}));
  EXPECT_EQ(phase.state().next_bus, 0x60);
  EXPECT_EQ(phase.state().bus_maps_used, 1);
}

// Four nodes in a square; the chain behind the processor at position 3 is reached through the
// routing tables and configuration maps the run has programmed.
TEST(ChainPhase, ChainBehindTheFarNodeOfAFourNodeFabric) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(4).link(0, 0, 1, 0).link(0, 1, 2, 0).link(1, 1, 3, 0).link(2, 1, 3, 1);
  b.chain(0, 2, "sb", {sim::Device{}}).chain(3, 2, "far", {sim::Device{}, sim::Device{}});
  b.at(0).southbridge_link = 2;
  sim::Machine m(b.build());
  const sim::RunResult result = m.run();
  ASSERT_EQ(result.outcome, sim::Outcome::Completed);

  // Discovery reaches position 3 last, over node 1's link 1, and numbers it 3.
  const uint8_t far_node = m.node_number(3);
  EXPECT_EQ(far_node, 3);
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(m.device_unit_id("far", 0), 1);
  EXPECT_EQ(m.device_unit_id("far", 1), 2);
  for (int position = 0; position < 4; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    EXPECT_EQ(m.reg(position, 1, 0xE0), map_entry(0x00, 0x3F, 0, 2));
    EXPECT_EQ(m.reg(position, 1, 0xE4), map_entry(0x40, 0x7F, far_node, 2));
  }
  std::vector<std::string> depths;
  for (const sim::Event& e : result.events) {
    if (e.code == EV_CHAIN_DEPTH) depths.push_back(chain_test::describe(e.code, e.record));
  }
  EXPECT_EQ(depths, (std::vector<std::string>{event(EV_CHAIN_DEPTH, {0, 2, 0}),
                                              event(EV_CHAIN_DEPTH, {far_node, 2, 1})}));
}

}  // namespace
