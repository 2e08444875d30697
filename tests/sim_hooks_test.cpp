// The PlatformConfig the machine hands to the module: hooks installed per board key, answering
// from the first matching entry, overridable per run, and events recorded with their length byte.
#include <gtest/gtest.h>

#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Machine;

TEST(SimHooks, InstalledOnlyForPresentKeys) {
  BoardBuilder b;
  b.processors(1);
  b.platform().skip_link = std::vector<std::array<uint8_t, 2>>{{0, 3}, {1, 2}};
  b.platform().notify_event = false;
  Machine m(b.build());
  const PlatformConfig* c = m.platform_config();
  // The block is byte-packed: its hook fields are compared by value, never bound to a reference.
  EXPECT_TRUE(c->topologies == nullptr);
  EXPECT_EQ(c->bus_step, 0x40);
  EXPECT_TRUE(c->assign_bus_numbers == nullptr);
  EXPECT_TRUE(c->notify_event == nullptr);
  ASSERT_TRUE(c->skip_link != nullptr);
  uint8_t hit = 0, miss = 1;
  m.call([&] {
    hit = c->skip_link(1, 2);
    miss = c->skip_link(0, 2);
  });
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(miss, 0);
}

TEST(SimHooks, FirstMatchingEntryAnswersAndOthersKeepTheValue) {
  BoardBuilder b;
  b.processors(1);
  b.platform().override_processor_port = std::vector<sim::ProcessorPortOverride>{
      {0, 1, std::nullopt, 8, std::nullopt}, {0, 1, 4, 4, 4}};
  Machine m(b.build());
  const PlatformConfig* c = m.platform_config();
  uint8_t in = 16, out = 16, freq = 9;
  uint8_t in2 = 16, out2 = 16, freq2 = 9;
  m.call([&] {
    c->override_processor_port(0, 1, &in, &out, &freq);
    c->override_processor_port(0, 2, &in2, &out2, &freq2);
  });
  EXPECT_EQ(in, 16);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(freq, 9);
  EXPECT_EQ(in2 + out2 + freq2, 16 + 16 + 9);
}

TEST(SimHooks, TopologiesAreANullEndedList) {
  BoardBuilder b;
  b.processors(1);
  b.platform().topologies = std::vector<std::vector<uint8_t>>{{1, 0x00, 0x11}, {2, 1, 2, 3, 4}};
  Machine m(b.build());
  const TopologyGraph* const* list = m.platform_config()->topologies;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0][0], 1);
  EXPECT_EQ(list[1][0], 2);
  EXPECT_EQ(list[2], nullptr);
}

TEST(SimHooks, OverridesTakePrecedenceForTheRun) {
  BoardBuilder b;
  b.processors(1);
  b.platform().custom_traffic = false;
  Machine m(b.build());
  int asked = 0;
  sim::HookOverrides o;
  o.custom_traffic = [&] {
    ++asked;
    return uint8_t{1};
  };
  o.skip_link = [&](uint8_t, uint8_t) { return uint8_t{0}; };
  m.run(o);  // the module asks custom_traffic at most once per run
  EXPECT_LE(asked, 1);
  EXPECT_TRUE(m.platform_config()->skip_link == nullptr) << "the board alone installs no skip_link";
}

TEST(SimHooks, EventsCarryTheirLengthByte) {
  // A family key the module has no template for: node 0 is reported as incompatible.
  Machine m(BoardBuilder().processors(1).reg(0, 3, 0xFC, 0x00200F00).build());
  const sim::RunResult r = m.run();
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].code, 0x1003u);
  EXPECT_EQ(r.events[0].severity, 2u);
  EXPECT_EQ(r.events[0].record, (std::vector<uint8_t>{4, 0, 0xFF, 0}));
  EXPECT_EQ(m.events().size(), 1u);
}

}  // namespace
