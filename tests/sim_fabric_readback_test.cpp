// Reading back what a run programmed: which processor is which node, what a map entry and a link
// end say, and what a device reports where it lacks the registers to say it.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/board_builder.h"
#include "sim/fabric_readback.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Family;
using sim::Machine;

// F0:60h: node count - 1 in bits 6:4, node number in 2:0.
void set_node(Machine& m, int position, uint32_t nodes, uint32_t number) {
  m.set_reg(position, 0, 0x60, ((nodes - 1) << 4) | number);
}

TEST(SimFabricReadback, NodesAreTheLowestPositionsHoldingEachNumberUntilOneIsMissingOrRepeated) {
  struct Row {
    const char* name;
    std::vector<uint32_t> numbers;  // node number of each position
    uint32_t nodes;                 // node count node 0 holds
    std::vector<int> positions;     // expected, by node number
  };
  const Row rows[] = {
      {"in order", {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
      {"numbered out of position order", {0, 3, 1, 2}, 4, {0, 2, 3, 1}},
      {"a number held twice: the lower position", {0, 1, 1, 2}, 3, {0, 1, 3}},
      {"a missing number ends the list", {0, 1, 3, 3}, 4, {0, 1}},
      {"node 0 held again elsewhere ends the list", {0, 0, 0, 0}, 2, {0}},
      {"fewer nodes than processors", {0, 1, 0, 0}, 2, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(
        BoardBuilder().processors(4).link(0, 0, 1, 0).link(1, 1, 2, 0).link(2, 1, 3, 0).build());
    for (int p = 0; p < 4; ++p) set_node(m, p, row.nodes, row.numbers[p]);
    const sim::FabricReadback fabric(m);
    EXPECT_EQ(fabric.node_count(), static_cast<int>(row.nodes));
    EXPECT_EQ(fabric.node_positions(), row.positions);
    for (int p = 0; p < 4; ++p) {
      const auto it = std::find(row.positions.begin(), row.positions.end(), p);
      EXPECT_EQ(fabric.node_of(p),
                it == row.positions.end() ? -1 : static_cast<int>(it - row.positions.begin()));
    }
  }
}

TEST(SimFabricReadback, RouteFieldsAndMapsFollowTheFamilyLayout) {
  Machine m(BoardBuilder().processors(1).processors(1, Family::F0Fh).link(0, 0, 1, 2).build());
  m.set_reg(0, 0, 0x44,
            0x00080402u);  // request link 0, response link 0 (bits 17:9), broadcast link 0
  m.set_reg(1, 0, 0x40,
            0x00080401u);  // family 0Fh: request self, response link 1, broadcast link 2
  const sim::FabricReadback fabric(m);
  const sim::RouteEntry a = fabric.route_entry(0, 1);
  EXPECT_EQ(a.request, 0x2u);
  EXPECT_EQ(a.response, 0x2u);
  EXPECT_EQ(a.broadcast, 0x2u);
  const sim::RouteEntry b = fabric.route_entry(1, 0);
  EXPECT_EQ(b.request, 0x1u);
  EXPECT_EQ(b.response, 0x4u);
  EXPECT_EQ(b.broadcast, 0x8u);

  // Buses 40h-7Fh to node 1, link 2; the entry before it names the same node and link but is off.
  m.set_reg(0, 1, 0xE0, 0x7F400210u);
  m.set_reg(0, 1, 0xE4, 0x7F400213u);
  const sim::FabricReadback maps(m);
  const sim::MapEntry e = maps.map_entry(0, 1);
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.secondary, 0x40);
  EXPECT_EQ(e.subordinate, 0x7F);
  EXPECT_EQ(e.node, 1);
  EXPECT_EQ(e.link, 2);
  ASSERT_TRUE(maps.map_to(1, 2).has_value());
  EXPECT_EQ(maps.map_to(1, 2)->value, 0x7F400213u);
  EXPECT_FALSE(maps.map_to(1, 1).has_value());
}

TEST(SimFabricReadback, LinkEndsAndDevicesReadBackWhatWasProgrammed) {
  sim::Device plain;
  plain.units = 3;
  plain.upstream_link = 1;
  sim::Device no_slave = plain;
  no_slave.faults = {"no-slave"};
  Machine m(BoardBuilder()
                .processors(1)
                .processors(1, Family::F0Fh)
                .link(0, 1, 1, 0)
                .link(0, 5, 1, 1)
                .chain(0, 2, "sb", {plain, no_slave})
                .build());
  // Position 0 link 5 (function 4, block A0h): 8 bits in (code 0), 16 out (code 1), frequency 6.
  m.set_reg(0, 4, 0xA4, 0x10000000u);
  m.set_reg(0, 4, 0xA8, 0x7FFF0600u);
  m.set_reg(0, 0, 0x174, 1u);  // link 1 runs ganged
  const sim::FabricReadback fabric(m);

  const sim::LinkEnd sublink = fabric.processor_end(0, 5);
  EXPECT_EQ(sublink.width_in_code, 0);
  EXPECT_EQ(sublink.width_out_code, 1);
  EXPECT_EQ(sublink.freq, 6);
  EXPECT_EQ(sublink.freq_caps, 0x7FFF);
  EXPECT_FALSE(sublink.has_gang_bit);  // second sublinks carry none
  EXPECT_TRUE(fabric.processor_end(0, 1).ganged);
  EXPECT_FALSE(fabric.processor_end(1, 0).has_gang_bit);  // family 0Fh has no gang bits
  EXPECT_EQ(fabric.far_end(0, 5), (std::pair<int, uint8_t>{1, 1}));

  const sim::DeviceIdentity d = fabric.device("sb", 0);
  EXPECT_TRUE(d.has_slave);
  EXPECT_EQ(d.units, 3);
  EXPECT_EQ(d.upstream_link, 1);
  EXPECT_EQ(d.id, 0x00011234u);  // the default: vendor 1234h, device 0001h
  ASSERT_TRUE(fabric.device_end("sb", 0, 1).has_value());
  EXPECT_EQ(fabric.device_end("sb", 0, 1)->freq_caps, 0x007F);
  // Without a slave capability: no link registers, and the board's own figures.
  const sim::DeviceIdentity hidden = fabric.device("sb", 1);
  EXPECT_FALSE(hidden.has_slave);
  EXPECT_EQ(hidden.units, 3);
  EXPECT_EQ(hidden.upstream_link, 1);
  EXPECT_FALSE(fabric.device_end("sb", 1, 0).has_value());

  EXPECT_EQ(fabric.chain_host("sb").position, 0);
  EXPECT_EQ(fabric.chain_host("sb").link, 2);
  EXPECT_EQ(fabric.chain_host("none").position, -1);
}

}  // namespace
