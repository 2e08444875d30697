// Bus ranges and configuration map entries given to chains: automatic numbering from next_bus,
// the platform's own numbers, and the limits of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/htfabric.h"

namespace {

using chain_test::ChainPhase;
using chain_test::event;
using chain_test::map_entry;

sim::BoardBuilder one_node(uint8_t bus_first, uint8_t bus_limit, uint8_t bus_step) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1);
  b.platform().bus_first = bus_first;
  b.platform().bus_limit = bus_limit;
  b.platform().bus_step = bus_step;
  return b;
}

// The events of a run other than the chain depth every walked chain ends with.
std::vector<std::string> refusals(const ChainPhase& phase) {
  const std::string depth_code = chain_test::describe(EV_CHAIN_DEPTH, {});  // "2006h:"
  std::vector<std::string> found;
  for (const std::string& e : phase.events()) {
    if (e.rfind(depth_code, 0) != 0) found.push_back(e);
  }
  return found;
}

TEST(ChainBusNumbers, AutomaticNumberingAndItsLimits) {
  struct Row {
    std::string name;
    uint8_t bus_first, bus_step, bus_limit;
    int chains;  // init_chain for node 0, links 0 to chains - 1; nothing is attached to them
    std::vector<uint32_t> maps;
    std::vector<std::string> refusals;  // the chains left alone, in order
    uint8_t next_bus;
    uint8_t maps_used;
  };
  const std::vector<Row> rows = {
      {"step 20h, limit 40h: a third chain finds next_bus at the limit",
       0x00,
       0x20,
       0x40,
       3,
       {map_entry(0x00, 0x1F, 0, 0), map_entry(0x20, 0x3F, 0, 1), 0, 0},
       {event(EV_BUS_NUMBERS_EXHAUSTED, {0, 2, 0x40})},
       0x40,
       2},
      // Only a chain's first bus is held against the limit: the second range runs past it.
      {"step 30h, limit 40h: the second range passes the limit",
       0x00,
       0x30,
       0x40,
       3,
       {map_entry(0x00, 0x2F, 0, 0), map_entry(0x30, 0x5F, 0, 1), 0, 0},
       {event(EV_BUS_NUMBERS_EXHAUSTED, {0, 2, 0x60})},
       0x60,
       2},
      // next_bus wraps from C0h + 40h to 0, passes the bus test, and the maps are all in use.
      {"step 40h, limit FFh: a fifth chain finds the four maps in use",
       0x00,
       0x40,
       0xFF,
       5,
       {map_entry(0x00, 0x3F, 0, 0), map_entry(0x40, 0x7F, 0, 1), map_entry(0x80, 0xBF, 0, 2),
        map_entry(0xC0, 0xFF, 0, 3)},
       {event(EV_BUS_MAPS_EXHAUSTED, {0, 4})},
       0x00,
       4},
      // A range that would run past FFh stops at FFh; it does not wrap to a subordinate bus below
      // its secondary bus. next_bus still moves on by the whole step.
      {"first C0h, step 80h: C0h to FFh, not C0h to 3Fh",
       0xC0,
       0x80,
       0xFF,
       1,
       {map_entry(0xC0, 0xFF, 0, 0), 0, 0, 0},
       {},
       0x40,
       1},
      {"step C8h: the second chain gets C8h to FFh, not C8h to 8Fh",
       0x00,
       0xC8,
       0xFF,
       2,
       {map_entry(0x00, 0xC7, 0, 0), map_entry(0xC8, 0xFF, 0, 1), 0, 0},
       {},
       0x90,
       2},
      {"first F0h, step 10h: the range ends on FFh exactly",
       0xF0,
       0x10,
       0xFF,
       1,
       {map_entry(0xF0, 0xFF, 0, 0), 0, 0, 0},
       {},
       0x00,
       1},
      // After a range that reached FFh next_bus starts again from the low buses; a chain whose
      // range would share buses with an earlier chain's finds none left, and next_bus stays.
      {"step 80h: a third chain would get the first chain's 00h to 7Fh again",
       0x00,
       0x80,
       0xFF,
       3,
       {map_entry(0x00, 0x7F, 0, 0), map_entry(0x80, 0xFF, 0, 1), 0, 0},
       {event(EV_BUS_NUMBERS_EXHAUSTED, {0, 2, 0x00})},
       0x00,
       2},
      {"first 1Ch, step FFh, limit 1Dh: a second chain would get 1Bh to FFh",
       0x1C,
       0xFF,
       0x1D,
       2,
       {map_entry(0x1C, 0xFF, 0, 0), 0, 0, 0},
       {event(EV_BUS_NUMBERS_EXHAUSTED, {0, 1, 0x1B})},
       0x1B,
       1},
      {"first F0h, step 20h: past FFh the low buses are free",
       0xF0,
       0x20,
       0xFF,
       2,
       {map_entry(0xF0, 0xFF, 0, 0), map_entry(0x10, 0x2F, 0, 1), 0, 0},
       {},
       0x30,
       2},
      // A step of 0 has no bus to give: every chain is refused, none gets a map entry.
      {"step 0: every chain is refused",
       0x10,
       0x00,
       0xFF,
       2,
       {0, 0, 0, 0},
       {event(EV_BUS_NUMBERS_EXHAUSTED, {0, 0, 0x10}),
        event(EV_BUS_NUMBERS_EXHAUSTED, {0, 1, 0x10})},
       0x10,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChainPhase phase(one_node(row.bus_first, row.bus_limit, row.bus_step).build());
    for (int link = 0; link < row.chains; ++link) phase.init_chain(0, static_cast<uint8_t>(link));

    EXPECT_EQ(phase.node0_maps(), row.maps);
    EXPECT_EQ(refusals(phase), row.refusals);
    EXPECT_EQ(phase.state().next_bus, row.next_bus);
    EXPECT_EQ(phase.state().bus_maps_used, row.maps_used);
  }
}

TEST(ChainBusNumbers, AnEmptyChainKeepsItsRangeAndMap) {
  ChainPhase phase(one_node(0x10, 0xFF, 0x10).build());
  phase.init_chain(0, 1);
  EXPECT_EQ(phase.events(), std::vector<std::string>{event(EV_CHAIN_DEPTH, {0, 1, 0xFF})});
  EXPECT_EQ(phase.state().link_count, 0);
  EXPECT_EQ(phase.state().bus_maps_used, 1);
  EXPECT_EQ(phase.state().next_bus, 0x20);
  EXPECT_EQ(phase.machine().reg(0, 1, 0xE0), map_entry(0x10, 0x1F, 0, 1));
}

TEST(ChainBusNumbers, PlatformNumbersLeaveNextBusAlone) {
  sim::BoardBuilder b = one_node(0x00, 0xFF, 0x40);
  b.platform().assign_bus_numbers = std::vector<sim::AssignBusEntry>{{0, 1, 0x80, 0xBF}};
  ChainPhase phase(b.build());
  phase.init_chain(0, 1);
  EXPECT_EQ(phase.state().next_bus, 0x00);
  phase.init_chain(0, 2);  // numbered automatically, from the same next_bus

  EXPECT_EQ(phase.node0_maps(), (std::vector<uint32_t>{map_entry(0x80, 0xBF, 0, 1),
                                                       map_entry(0x00, 0x3F, 0, 2), 0, 0}));
  EXPECT_EQ(phase.state().next_bus, 0x40);
  EXPECT_EQ(phase.state().bus_maps_used, 2);
}

// An automatically numbered chain whose range would share buses with the platform's numbers for
// an earlier chain is refused: the platform's range stays whole.
TEST(ChainBusNumbers, AutomaticRangeNeverSharesThePlatformsBuses) {
  sim::BoardBuilder b = one_node(0x00, 0xFF, 0x40);
  b.platform().assign_bus_numbers = std::vector<sim::AssignBusEntry>{{0, 1, 0x20, 0x2F}};
  ChainPhase phase(b.build());
  phase.init_chain(0, 1);
  phase.init_chain(0, 2);  // would get 00h to 3Fh

  EXPECT_EQ(phase.node0_maps(), (std::vector<uint32_t>{map_entry(0x20, 0x2F, 0, 1), 0, 0, 0}));
  EXPECT_EQ(refusals(phase), std::vector<std::string>{event(EV_BUS_NUMBERS_EXHAUSTED, {0, 2, 0})});
  EXPECT_EQ(phase.state().next_bus, 0x00);
}

// The platform's numbers skip the bus limit test, but a node still has only four map entries: an
// index of 4 would land on F1:F0h, a register that is no map entry at all.
TEST(ChainBusNumbers, PlatformNumberedChainIsRefusedWhenTheMapsAreInUse) {
  sim::BoardBuilder b = one_node(0x00, 0xFF, 0x40);
  b.platform().assign_bus_numbers = std::vector<sim::AssignBusEntry>{{0, 1, 0x80, 0xBF}};
  b.chain(0, 1, "io", {sim::Device{}});
  ChainPhase phase(b.build());
  phase.state().bus_maps_used = 4;
  phase.init_chain(0, 1);

  EXPECT_EQ(phase.events(), std::vector<std::string>{event(EV_BUS_MAPS_EXHAUSTED, {0, 1})});
  EXPECT_EQ(phase.state().bus_maps_used, 4);
  EXPECT_EQ(phase.state().next_bus, 0x00);
  EXPECT_FALSE(phase.machine().was_written(0, 1, 0xF0));
  EXPECT_FALSE(phase.machine().was_written(0, 0, 0xA0 + 0x14));  // link 1's bus numbers
  EXPECT_EQ(phase.machine().device_unit_id("io", 0), 0);
}

}  // namespace
