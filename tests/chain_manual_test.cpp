// Manual enumeration: the platform's list gives the UnitIDs and the chain order; nothing is tested
// on UnitIDs or unit counts and no event is raised, except where the walk cannot go on.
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

sim::Device device(uint8_t upstream_link = 0) {
  sim::Device d;
  d.upstream_link = upstream_link;
  return d;
}

// One family 10h node with a chain "io" behind link 2 on bus 10h, carried out from `list`.
sim::Board manual_board(std::vector<sim::Device> devices, std::vector<uint8_t> list) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1).chain(0, 2, "io", std::move(devices));
  b.platform().bus_first = 0x10;
  b.platform().bus_step = 0x10;
  b.platform().manual_chain_list = std::vector<sim::ManualChainEntry>{{0, 2, std::move(list)}};
  return b.build();
}

TEST(ChainManual, ChainOrderByteGivesOrReadsTheUpstreamLink) {
  struct Row {
    std::string name;
    uint8_t device_upstream_link;  // bit 26 of the device's slave capability
    uint8_t order;
    uint8_t recorded_link;
  };
  const std::vector<Row> rows = {
      {"C2h: link 1 given by the list", 0, 0xC2, 1},
      {"02h: link read from the device", 1, 0x02, 1},
      {"82h: bit 7 counts only with bit 6", 0, 0x82, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChainPhase phase(
        manual_board({device(row.device_upstream_link)}, {0x00, 0x02, 0xFF, row.order, 0xFF}));
    phase.init_chain(0, 2);

    EXPECT_EQ(phase.machine().device_unit_id("io", 0), 2);
    ASSERT_EQ(phase.state().link_count, 1);
    EXPECT_EQ(phase.far_end(0).link, row.recorded_link);
    EXPECT_EQ(phase.far_end(0).address, phase.slave_address("io", 0, 0x10, 2));
    EXPECT_TRUE(phase.events().empty());
  }
}

TEST(ChainManual, ListsNamingDeviceZeroReachTheNextDeviceEachTime) {
  ChainPhase phase(
      manual_board({device(1), device(0), device(0)},
                   {0x00, 0x05, 0x00, 0x06, 0x00, 0x0A, 0xFF, 0x05, 0x06, 0x0A, 0xFF}));
  phase.init_chain(0, 2);
  EXPECT_EQ(phase.machine().device_unit_id("io", 0), 5);
  EXPECT_EQ(phase.machine().device_unit_id("io", 1), 6);
  EXPECT_EQ(phase.machine().device_unit_id("io", 2), 10);
  ASSERT_EQ(phase.state().link_count, 3);
  EXPECT_EQ(phase.near_end(1).link, 0);  // the other link of the first device (upstream link 1)
  EXPECT_EQ(phase.far_end(2).host_depth, 2);
  EXPECT_EQ(phase.far_end(2).address, phase.slave_address("io", 2, 0x10, 10));
  EXPECT_TRUE(phase.events().empty());
}

TEST(ChainManual, EmptyListRecordsNothingButKeepsTheBusRange) {
  ChainPhase phase(manual_board({device()}, {0xFF, 0xFF}));
  phase.init_chain(0, 2);
  EXPECT_EQ(phase.state().link_count, 0);
  EXPECT_EQ(phase.machine().device_unit_id("io", 0), 0);
  EXPECT_EQ(phase.state().bus_maps_used, 1);
  EXPECT_EQ(phase.machine().reg(0, 1, 0xE0), map_entry(0x10, 0x1F, 0, 2));
  EXPECT_TRUE(phase.events().empty());
}

// A device the list names but that does not answer (or has no slave capability) ends the chain
// there, without any read at CAPABILITY_NONE (which would halt the machine).
TEST(ChainManual, NamedDeviceThatDoesNotAnswerEndsTheChain) {
  struct Row {
    std::string name;
    std::vector<sim::Device> devices;
    std::vector<uint8_t> list;
    std::vector<uint8_t> ids;
    int recorded;
  };
  sim::Device no_slave = device();
  no_slave.faults = {"no-slave"};
  const std::vector<Row> rows = {
      {"UnitID section names device 7",
       {device(), device()},
       {0x00, 0x01, 0x07, 0x03, 0x00, 0x04, 0xFF, 0x01, 0xFF},
       {1, 0},
       0},
      {"UnitID section reaches a device without slave capability",
       {device(), no_slave},
       {0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x02, 0xFF},
       {1, 0},
       0},
      {"chain order names device 7",
       {device(), device()},
       {0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x07, 0x02, 0xFF},
       {1, 2},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChainPhase phase(manual_board(row.devices, row.list));
    EXPECT_EQ(phase.init_chain(0, 2), sim::Outcome::Completed);
    EXPECT_EQ(phase.machine().device_unit_id("io", 0), row.ids[0]);
    EXPECT_EQ(phase.machine().device_unit_id("io", 1), row.ids[1]);
    EXPECT_EQ(phase.state().link_count, row.recorded);
    EXPECT_TRUE(phase.events().empty());
  }
}

// The port table holds 64 pairs: a longer list is cut off there and reported like a full table in
// the automatic walk.
TEST(ChainManual, ListLongerThanThePortTableIsCutOff) {
  ChainPhase phase(manual_board({device(), device(), device()}, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03,
                                                                 0xFF, 0x01, 0x02, 0x03, 0xFF}));
  phase.state().link_count = 62;
  phase.init_chain(0, 2);
  EXPECT_EQ(phase.state().link_count, 64);
  EXPECT_EQ(phase.far_end(63).address, phase.slave_address("io", 1, 0x10, 2));
  // Record 5, node, link, depth of the device left out, max_links of family 10h.
  EXPECT_EQ(phase.events(), std::vector<std::string>{event(EV_CHAIN_TABLE_FULL, {0, 2, 2, 8})});
}

}  // namespace
