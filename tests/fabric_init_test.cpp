// The entry: only the bootstrap processor does anything, and a run starts from node 0's family.
#include <gtest/gtest.h>

#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::AccessKind;
using sim::BoardBuilder;
using sim::Machine;

TEST(FabricInit, ApplicationProcessorReturnsWithoutAnyConfigurationAccess) {
  sim::Board b = BoardBuilder().processors(2).link(0, 0, 1, 0).build();
  b.bootstrap = false;
  Machine m(b);
  int hooks = 0;
  sim::HookOverrides o;
  o.skip_link = [&](uint8_t, uint8_t) {
    ++hooks;
    return uint8_t{0};
  };
  const sim::RunResult r = m.run(o);
  EXPECT_EQ(r.outcome, sim::Outcome::NotBootstrap);
  EXPECT_EQ(r.config_accesses, 0u);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(hooks, 0);
  ASSERT_EQ(m.trace().size(), 1u);
  EXPECT_EQ(m.trace()[0].kind, AccessKind::MsrRead);
  EXPECT_EQ(m.trace()[0].address, 0x1Bu);
}

TEST(FabricInit, NullBlockReturnsWithoutAnyAccess) {
  Machine m(BoardBuilder().processors(2).link(0, 0, 1, 0).build());
  const sim::RunResult r = m.run({}, [](const PlatformConfig*) { fabric_init(nullptr); });
  EXPECT_EQ(r.outcome, sim::Outcome::Completed);
  EXPECT_TRUE(m.trace().empty());  // not even the bootstrap test's MSR read
  EXPECT_EQ(r.config_accesses, 0u);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(m.was_written(0, 0, 0x60));
}

TEST(FabricInit, BootstrapProcessorStartsWithNodeZerosFamily) {
  Machine m(BoardBuilder().processors(1).build());
  const sim::RunResult r = m.run();
  EXPECT_EQ(r.outcome, sim::Outcome::Completed);
  const sim::Access* first = nullptr;
  for (const sim::Access& a : m.trace()) {
    if (a.kind == AccessKind::ConfigRead) {
      first = &a;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->address, 0xC30FCu);  // F3:FCh of node 0
  EXPECT_TRUE(m.unexpected().empty());
}

// Node 0's own capacity is the fabric's limit before discovery starts: the capacity field 3 of a
// family 10h node means one node, so the first node found over a link is one too many.
TEST(FabricInit, NodeZerosCapacityLimitsTheFabricFromTheStart) {
  sim::BoardBuilder b;
  b.processors(2).link(0, 0, 1, 0);
  b.at(0).capacity = 1;
  Machine m(b.build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.outcome, sim::Outcome::Completed);
  // Record 5: node 0, link 0, node_limit 1, last_node 1 (counting the new node). The coherent
  // phase raises nothing else.
  std::vector<sim::Event> coherent;
  for (const sim::Event& e : r.events) {
    if ((e.code & 0xF000u) == 0x1000u) coherent.push_back(e);
  }
  ASSERT_EQ(coherent.size(), 1u);
  EXPECT_EQ(coherent[0].code, static_cast<uint32_t>(EV_NODE_CAPACITY));
  EXPECT_EQ(coherent[0].record, (std::vector<uint8_t>{5, 0, 0, 1, 1}));
  EXPECT_EQ((m.reg(0, 0, 0x60) >> 4) & 7u, 0u);  // a fabric of one node
}

}  // namespace
