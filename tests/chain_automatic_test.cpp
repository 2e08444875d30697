// Automatic enumeration: each device found at device 0 gets the next base UnitID and one port pair,
// until device 0 no longer answers or a limit ends the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/htfabric.h"

namespace {

using chain_test::ChainPhase;
using chain_test::event;
using htfabric::PORT_IO;
using htfabric::PORT_PROCESSOR;

sim::Device device(uint8_t units, uint8_t upstream_link = 0, std::vector<std::string> faults = {},
                   std::vector<std::string> capabilities = {}) {
  sim::Device d;
  d.units = units;
  d.upstream_link = upstream_link;
  d.faults = std::move(faults);
  d.capabilities = std::move(capabilities);
  return d;
}

// One family 10h node with a chain "io" behind link 2, numbered from `bus`.
sim::Board chain_board(uint8_t bus, std::vector<sim::Device> devices) {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(1).chain(0, 2, "io", std::move(devices));
  b.platform().bus_first = bus;
  b.platform().bus_step = 0x10;
  return b.build();
}

std::vector<uint8_t> unit_ids(const sim::Machine& m, int devices) {
  std::vector<uint8_t> ids;
  for (int i = 0; i < devices; ++i) ids.push_back(m.device_unit_id("io", i));
  return ids;
}

TEST(ChainAutomatic, WorkedChainOnBus1) {
  ChainPhase phase(chain_board(1, {device(3), device(1)}));
  phase.init_chain(0, 2);

  // The first device takes UnitIDs 1 to 3, so the second one starts at 4.
  EXPECT_EQ(unit_ids(phase.machine(), 2), (std::vector<uint8_t>{1, 4}));
  EXPECT_EQ(phase.state().link_count, 2);
  EXPECT_EQ(phase.far_end(0).address, phase.slave_address("io", 0, 1, 1));
  EXPECT_EQ(phase.far_end(1).address, phase.slave_address("io", 1, 1, 4));
  EXPECT_EQ(phase.events(), std::vector<std::string>{event(EV_CHAIN_DEPTH, {0, 2, 1})});
}

TEST(ChainAutomatic, PairsOfATwoDeviceChain) {
  // The first device's upstream link is 1, so its link 0 feeds the second device.
  ChainPhase phase(chain_board(0x20, {device(2, 1), device(1, 0)}));
  phase.init_chain(0, 2);
  ASSERT_EQ(phase.state().link_count, 2);

  const htfabric::PortRecord& a0 = phase.near_end(0);
  EXPECT_EQ(a0.kind, PORT_PROCESSOR);
  EXPECT_EQ(a0.node, 0);
  EXPECT_EQ(a0.link, 2);

  const htfabric::PortRecord& b0 = phase.far_end(0);
  EXPECT_EQ(b0.kind, PORT_IO);
  EXPECT_EQ(b0.node, 0);
  EXPECT_EQ(b0.link, 1);
  EXPECT_EQ(b0.host_link, 2);
  EXPECT_EQ(b0.host_depth, 0);
  EXPECT_EQ(b0.address, phase.slave_address("io", 0, 0x20, 1));

  const htfabric::PortRecord& a1 = phase.near_end(1);
  EXPECT_EQ(a1.kind, PORT_IO);
  EXPECT_EQ(a1.node, 0);
  EXPECT_EQ(a1.link, 0);
  EXPECT_EQ(a1.host_link, 2);
  EXPECT_EQ(a1.host_depth, 0);
  EXPECT_EQ(a1.address, b0.address);

  const htfabric::PortRecord& b1 = phase.far_end(1);
  EXPECT_EQ(b1.kind, PORT_IO);
  EXPECT_EQ(b1.node, 0);
  EXPECT_EQ(b1.link, 0);
  EXPECT_EQ(b1.host_link, 2);
  EXPECT_EQ(b1.host_depth, 1);
  EXPECT_EQ(b1.address, phase.slave_address("io", 1, 0x20, 3));
}

TEST(ChainAutomatic, UnitIdsStopBelowTheProcessorsOnBus0AndAt30Elsewhere) {
  struct Row {
    std::string name;
    uint8_t bus;
    std::vector<uint8_t> units;
    std::vector<uint8_t> ids;  // base UnitID of each device afterwards, 0 = none given
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {"bus 0: 8, 8, 7 end at UnitID 23 and a fourth device is refused",
       0,
       {8, 8, 7, 1},
       {1, 9, 17, 0},
       {event(EV_UNIT_IDS_EXHAUSTED, {0, 2, 3, 24, 1}), event(EV_CHAIN_DEPTH, {0, 2, 2})}},
      {"bus 0: a third device of 8 would end at 24",
       0,
       {8, 8, 8},
       {1, 9, 0},
       {event(EV_UNIT_IDS_EXHAUSTED, {0, 2, 2, 17, 8}), event(EV_CHAIN_DEPTH, {0, 2, 1})}},
      {"bus 40h: a fourth device of 7 ends at UnitID 30",
       0x40,
       {8, 8, 7, 7},
       {1, 9, 17, 24},
       {event(EV_CHAIN_DEPTH, {0, 2, 3})}},
      {"bus 40h: a fourth device of 8 would end at 31",
       0x40,
       {8, 8, 7, 8},
       {1, 9, 17, 0},
       {event(EV_UNIT_IDS_EXHAUSTED, {0, 2, 3, 24, 8}), event(EV_CHAIN_DEPTH, {0, 2, 2})}},
      // A device answers at its base UnitID whatever its unit count says: a count of 0 uses one.
      {"bus 40h: a device of count 0 takes one UnitID",
       0x40,
       {0, 1},
       {1, 2},
       {event(EV_CHAIN_DEPTH, {0, 2, 1})}},
      {"bus 0: a fourth device of count 0 would take UnitID 24",
       0,
       {8, 8, 7, 0},
       {1, 9, 17, 0},
       {event(EV_UNIT_IDS_EXHAUSTED, {0, 2, 3, 24, 1}), event(EV_CHAIN_DEPTH, {0, 2, 2})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<sim::Device> devices;
    for (uint8_t u : row.units) devices.push_back(device(u));
    ChainPhase phase(chain_board(row.bus, devices));
    phase.init_chain(0, 2);
    EXPECT_EQ(unit_ids(phase.machine(), static_cast<int>(row.units.size())), row.ids);
    EXPECT_EQ(phase.events(), row.events);
  }
}

TEST(ChainAutomatic, RejectedUnitIdEndsTheWalk) {
  ChainPhase phase(chain_board(0x10, {device(1), device(1, 0, {"ignore-unit-id"}), device(1)}));
  phase.init_chain(0, 2);
  // The second device keeps answering at device 0, so UnitID 2 reads back from nothing there.
  EXPECT_EQ(phase.events(), (std::vector<std::string>{event(EV_UNIT_ID_REJECTED, {0, 2, 1, 2}),
                                                      event(EV_CHAIN_DEPTH, {0, 2, 0})}));
  EXPECT_EQ(phase.state().link_count, 1);
  EXPECT_EQ(unit_ids(phase.machine(), 3), (std::vector<uint8_t>{1, 0, 0}));
}

// A device without a slave capability ends the search at CAPABILITY_NONE. A read there would halt
// the machine (all-ones is no configuration address), and a looping list must not hold the walk
// for ever: the walk ends at that device, which is not recorded. The device cannot take a UnitID
// and hides the devices behind it: EV_SLAVE_CAP_MISSING names its depth.
TEST(ChainAutomatic, DeviceWithoutSlaveCapabilityEndsTheWalk) {
  struct Row {
    std::string name;
    std::vector<std::string> faults;
    std::vector<std::string> capabilities;
  };
  const std::vector<Row> rows = {
      {"no slave capability", {"no-slave"}, {"msi"}},
      {"no capability list", {"no-cap-list"}, {}},
      {"other capabilities in a loop", {"no-slave", "cap-loop"}, {"msi", "pm"}},
      {"another capability pointing at itself", {"no-slave", "cap-self-loop"}, {"vendor"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChainPhase phase(
        chain_board(0x10, {device(2), device(1, 0, row.faults, row.capabilities), device(1)}));
    EXPECT_EQ(phase.init_chain(0, 2), sim::Outcome::Completed);
    EXPECT_EQ(phase.events(), (std::vector<std::string>{event(EV_SLAVE_CAP_MISSING, {0, 2, 1}),
                                                        event(EV_CHAIN_DEPTH, {0, 2, 0})}));
    EXPECT_EQ(phase.state().link_count, 1);
    EXPECT_EQ(unit_ids(phase.machine(), 3), (std::vector<uint8_t>{1, 0, 0}));
  }
}

TEST(ChainAutomatic, FullPortTableEndsTheWalk) {
  ChainPhase phase(chain_board(0x10, {device(1), device(1), device(1)}));
  phase.state().link_count = 63;  // as if the fabric had recorded 63 pairs already
  phase.init_chain(0, 2);
  // Record 5, node, link, depth, max_links of family 10h (8).
  EXPECT_EQ(phase.events(), (std::vector<std::string>{event(EV_CHAIN_TABLE_FULL, {0, 2, 1, 8}),
                                                      event(EV_CHAIN_DEPTH, {0, 2, 0})}));
  EXPECT_EQ(phase.state().link_count, 64);
  EXPECT_EQ(unit_ids(phase.machine(), 3), (std::vector<uint8_t>{1, 0, 0}));
}

}  // namespace
