// Chains behind non-coherent links: reached only through a configuration map entry and the link's
// secondary bus, devices selected by their base UnitIDs, and the fixed capability layout.
#include <gtest/gtest.h>

#include "hw/capability.h"
#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Device;
using sim::Machine;

sim::Device device(uint32_t id, uint8_t units = 1) {
  Device d;
  d.id = id;
  d.units = units;
  return d;
}

// Map entry 0 of position 0: buses 10h to 1Fh to node 0 link 2; link 2 (F0:C0h) secondary bus 10h.
void map_chain(Machine& m, uint32_t secondary = 0x10) {
  m.set_reg(0, 1, 0xE0, 0x1F100203);
  m.set_reg(0, 0, 0xD4, secondary << 8);
}

uint32_t read(Machine& m, uint32_t address) {
  uint32_t v = 0;
  m.call([&] { htfabric::config_read(address, &v); });
  return v;
}

constexpr uint32_t BUS10_DEVICE0 = 0x10u << 20;

TEST(SimChain, ReachedOnlyThroughAMapEntryAndTheSecondaryBus) {
  struct Row {
    const char* name;
    uint32_t map;
    uint32_t secondary;
    uint32_t address;
    bool answers;
  };
  const std::vector<Row> rows = {
      {"mapped", 0x1F100203, 0x10, BUS10_DEVICE0, true},
      {"no map entry", 0, 0x10, BUS10_DEVICE0, false},
      {"entry not enabled", 0x1F100201, 0x10, BUS10_DEVICE0, false},
      {"bus outside the range", 0x1F100203, 0x10, 0x20u << 20, false},
      {"bus in range but not the secondary bus", 0x1F100203, 0x10, 0x11u << 20, false},
      {"entry names another link", 0x1F100103, 0x10, BUS10_DEVICE0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {device(0x11112222)}).build());
    m.set_reg(0, 1, 0xE0, row.map);
    m.set_reg(0, 0, 0xD4, row.secondary << 8);
    EXPECT_EQ(read(m, row.address), row.answers ? 0x11112222u : 0xFFFFFFFFu);
  }
}

// A chain behind another node is carried there by node 0's routing table: the map entry names
// the owning node, and only a route toward that node reaches its link.
TEST(SimChain, ChainOfAnotherNodeIsReachedOnlyOverTheRoutesToThatNode) {
  struct Row {
    const char* name;
    uint32_t entry_for_node1;  // F0:44h of node 0, routing by the table
    bool answers;
  };
  const std::vector<Row> rows = {
      {"node 1 routed over link 0", 0x00040402, true},
      {"node 1 kept at node 0", 0x00040201, false},
      {"node 1 routed over link 1, which leads nowhere", 0x00040804, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(BoardBuilder()
                  .processors(2)
                  .link(0, 0, 1, 0)
                  .chain(1, 2, "far", {device(0x11112222)})
                  .build());
    m.set_reg(0, 0, 0x6C, 0);  // node 0 routes by its table
    m.set_reg(0, 0, 0x44, row.entry_for_node1);
    m.set_reg(1, 0, 0x60, 1);           // position 1 is node 1
    m.set_reg(0, 1, 0xE0, 0x1F100213);  // buses 10h-1Fh: node 1, link 2
    m.set_reg(1, 0, 0xD4, 0x10u << 8);  // node 1 link 2: secondary bus 10h
    EXPECT_EQ(read(m, BUS10_DEVICE0), row.answers ? 0x11112222u : 0xFFFFFFFFu);
  }
}

TEST(SimChain, ProcessorDevicesNeverGoToAChain) {
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {device(0x11112222)}).build());
  m.set_reg(0, 1, 0xE0, 0xFF000203);  // all buses, bus 0 included
  m.set_reg(0, 0, 0xD4, 0);
  EXPECT_EQ(read(m, 0x00000), 0x11112222u) << "bus 0 device 0 is on the chain";
  EXPECT_EQ(read(m, 0xC8000), 0xFFFFFFFFu) << "device 19h is node 1, which does not exist";
}

TEST(SimChain, DevicesAnswerAtTheirBaseUnitId) {
  // Nearest device first: A (3 units), B, C. Only the nearest one without a UnitID answers at 0.
  Machine m(BoardBuilder()
                .processors(1)
                .chain(0, 2, "sb", {device(0xAAAA0001, 3), device(0xBBBB0001), device(0xCCCC0001)})
                .build());
  map_chain(m);
  const int slave = m.device_capability_offset("sb", 0, "slave");
  ASSERT_EQ(slave, 0x40);
  EXPECT_EQ(read(m, BUS10_DEVICE0), 0xAAAA0001u);
  EXPECT_EQ(read(m, BUS10_DEVICE0 | (1u << 15)), 0xFFFFFFFFu) << "B and C hide behind A";

  const uint32_t unit1 = 1;
  m.call([&] { htfabric::write_field(BUS10_DEVICE0 + 0x40, 20, 16, &unit1); });
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(read(m, BUS10_DEVICE0 | (1u << 15)), 0xAAAA0001u);
  EXPECT_EQ(read(m, BUS10_DEVICE0 | (2u << 15)), 0xFFFFFFFFu) << "A's further UnitIDs 2 and 3";
  EXPECT_EQ(read(m, BUS10_DEVICE0 | (1u << 15) | (1u << 12)), 0xFFFFFFFFu) << "function 1";
  EXPECT_EQ(read(m, BUS10_DEVICE0), 0xBBBB0001u) << "now B answers at device 0";
}

TEST(SimChain, IgnoredUnitIdWriteLeavesTheDeviceAtZero) {
  Device d = device(0xAAAA0001);
  d.faults = {"ignore-unit-id"};
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {d}).build());
  map_chain(m);
  const uint32_t unit = 5;
  m.call([&] { htfabric::write_field(BUS10_DEVICE0 + 0x40, 20, 16, &unit); });
  EXPECT_EQ(m.device_unit_id("sb", 0), 0);
  EXPECT_EQ(read(m, BUS10_DEVICE0), 0xAAAA0001u);
}

TEST(SimChain, CapabilityLayout) {
  Device d;
  d.units = 2;
  d.upstream_link = 1;
  d.capabilities = {"msi", "retry", "gen3", "vendor"};
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {d}).build());
  // From 40h: slave 20h bytes, msi 10h, retry 10h, gen3 30h, vendor 10h.
  EXPECT_EQ(m.device_capability_offset("sb", 0, "slave"), 0x40);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "msi"), 0x60);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "retry"), 0x70);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "gen3"), 0x80);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "vendor"), 0xB0);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "pm"), -1);
  EXPECT_EQ(m.device_reg("sb", 0, 0x34) & 0xFF, 0x40u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x04) & (1u << 20), 1u << 20);
  // Slave header: units 2 in 25:21, master host link 1 in bit 26, next pointer 60h, id 08h.
  EXPECT_EQ(m.device_reg("sb", 0, 0x40), 0x04406008u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x60), 0x00007005u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x70), 0xC0008008u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x80), 0xD000B008u);
  EXPECT_EQ(m.device_reg("sb", 0, 0xB0), 0x00000009u) << "the last capability ends the list";
  // Link caps: 16 bits both ways is code 1 in 22:20 and 18:16; frequency caps 007Fh.
  EXPECT_EQ(m.device_reg("sb", 0, 0x44), 0x00110000u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x4C), 0x007F0000u);
}

TEST(SimChain, CapabilityListFaults) {
  struct Row {
    const char* name;
    std::vector<std::string> faults;
    uint32_t status_bit;
    uint32_t last_next;  // next pointer of the last capability (retry at 60h)
    int slave;
  };
  const std::vector<Row> rows = {
      {"self loop", {"cap-self-loop"}, 1, 0x60, 0x40},
      {"loop to the first", {"cap-loop"}, 1, 0x40, 0x40},
      {"no list", {"no-cap-list"}, 0, 0x00, 0x40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Device d;
    d.capabilities = {"retry"};
    d.faults = row.faults;
    Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {d}).build());
    EXPECT_EQ((m.device_reg("sb", 0, 0x04) >> 20) & 1, row.status_bit);
    EXPECT_EQ((m.device_reg("sb", 0, 0x60) >> 8) & 0xFF, row.last_next);
  }
  Device none;
  none.capabilities = {"retry"};
  none.faults = {"no-slave"};
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {none}).build());
  EXPECT_EQ(m.device_capability_offset("sb", 0, "slave"), -1);
  EXPECT_EQ(m.device_capability_offset("sb", 0, "retry"), 0x40);
}

TEST(SimChain, DeviceLinkErrorFlagsAreWriteOneToClear) {
  Machine m(BoardBuilder().processors(1).chain(0, 2, "sb", {Device{}}).build());
  map_chain(m);
  m.set_device_reg("sb", 0, 0x44, m.device_reg("sb", 0, 0x44) | 0x310);
  m.set_device_reg("sb", 0, 0x4C, m.device_reg("sb", 0, 0x4C) | 0x7000);
  const uint32_t width = 0x11, freq = 5;
  m.call([&] {
    htfabric::write_field_keep_crc(BUS10_DEVICE0 + 0x44, 31, 24, &width);
    htfabric::write_field_keep_errors(BUS10_DEVICE0 + 0x4C, 11, 8, &freq);
  });
  // keep_crc writes 9:8 as 0 and bit 4 back as 1: only the failure flag clears.
  EXPECT_EQ(m.device_reg("sb", 0, 0x44), 0x11110300u);
  EXPECT_EQ(m.device_reg("sb", 0, 0x4C), 0x007F7500u);
}

}  // namespace
