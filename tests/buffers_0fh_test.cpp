// Family 0Fh buffer tuning: F3:DCh on every node; in a fabric of seven or eight nodes also the
// buffer counts of link register +10h by the node's role and the fabric's revision flag.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "family/operations.h"
#include "sim/board_builder.h"
#include "tuning_fixture.h"

namespace {

using tuning_test::Fabric;
using tuning_test::Touched;
using tuning_test::touched_registers;

constexpr uint16_t buffers(int link) {
  return static_cast<uint16_t>(0x90 + 0x20 * link);
}

TEST(TuneBuffers0Fh, SixNodesOrFewerWriteTheCrossbarBuffersOnly) {
  for (const uint8_t last_node : {uint8_t{0}, uint8_t{5}}) {
    SCOPED_TRACE("last_node " + std::to_string(last_node));
    sim::BoardBuilder b(sim::Family::F0Fh);
    b.processors(1).fault(0, 0, "type:3").chain(0, 1, "io", {sim::Device{}});
    b.reg(0, 3, 0xDC, 0xC0C0C0C0);
    sim::Machine m(b.build());
    Fabric fabric(m, htfabric::family_0fh_template, last_node);

    ASSERT_EQ(m.call([&] { htfabric::tune_buffers_0fh(0, fabric.state.get(), &fabric.ops); }),
              sim::Outcome::Completed);

    // Coherent link 0: bits 5:0 = 26h; non-coherent link 1: bits 13:8 = 25h; link 2 (type 0)
    // untouched, and bits 7:6, 15:14 and 31:16 keep C0C0h and C0h.
    EXPECT_EQ(m.reg(0, 3, 0xDC), 0xC0C0E5E6u);
    EXPECT_EQ(touched_registers(m), (std::vector<Touched>{{0, 3, 0xDC}}));
  }
}

// Eight nodes in a line: node p's link 1 joins node p + 1's link 0. Chains behind node 0 link 0,
// node 3 link 2 and node 5 link 2. Node 0's configuration map: entry 0 names node 0, entry 1 node
// 3, entry 2 is not in use, entry 3 names node 5 (and is never looked at).
enum class Kind { None, Coherent, Noncoherent };

Kind link_kind(int node, int link) {
  if (link == 0) return node == 0 ? Kind::Noncoherent : Kind::Coherent;
  if (link == 1) return node == 7 ? Kind::None : Kind::Coherent;
  return node == 3 || node == 5 ? Kind::Noncoherent : Kind::None;
}

// The sets packed into +10h bits 15:0 from a register that read 0, fields from bit 0 up.
constexpr uint32_t H1 = 0x4611;  // 1, 1, 6, 4
constexpr uint32_t H2 = 0x0145;  // 5, 4, 1, 0
constexpr uint32_t H0 = 0x5811;  // 1, 1, 8, 5
constexpr uint32_t P1 = 0x4512;  // 2, 1, 5, 4

struct Row {
  std::string name;
  uint32_t fabric_cores_low;        // F0:60h bits 19:16 of node 0
  std::array<uint8_t, 8> revision;  // F3:FCh bits 7:0 (model, stepping) of each node
  bool flag;                        // the revision flag that follows
};

TEST(TuneBuffers0Fh, EightNodesByChainOwnershipAndRevision) {
  const std::array<uint8_t, 8> early{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  const std::array<uint8_t, 8> late{0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x53};
  std::array<uint8_t, 8> one_early = late;
  one_early[6] = 0x52;  // bit 6 cleared: 12h, below 13h
  const std::vector<Row> rows = {
      {"15 or more cores, early revisions: flag 1", 0x0F, early, true},
      {"flag 1 from node 6 alone, its bit 6 not counted", 0x0E, one_early, true},
      {"fewer than 15 cores: flag 0 whatever the models", 0x0D, early, false},
      {"every node 13h or later (bit 6 cleared): flag 0", 0x0F, late, false},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(sim::Family::F0Fh);
    b.processors(8);
    for (int p = 0; p < 7; ++p) b.link(p, 1, p + 1, 0);
    b.chain(0, 0, "sb", {sim::Device{}});
    b.chain(3, 2, "c3", {sim::Device{}});
    b.chain(5, 2, "c5", {sim::Device{}});
    for (int p = 0; p < 8; ++p) {
      b.at(p).model = static_cast<uint8_t>(row.revision[p] >> 4);
      b.at(p).stepping = static_cast<uint8_t>(row.revision[p] & 0xF);
      b.reg(p, 3, 0x70, 0xFFFFFFFF);
    }
    b.reg(0, 0, 0x60, row.fabric_cores_low << 16);
    b.reg(0, 1, 0xE0, 0x3F000003);  // buses 0-3Fh, node 0 link 0
    b.reg(0, 1, 0xE4, 0x7F400233);  // buses 40h-7Fh, node 3 link 2
    b.reg(0, 1, 0xE8, 0xBF800250);  // node 5, bits 1:0 = 00b: not in use
    b.reg(0, 1, 0xEC, 0xFFC00253);  // node 5, in use but behind the unused entry
    sim::Machine m(b.build());
    tuning_test::route_line_0fh(m, 8);
    Fabric fabric(m, htfabric::family_0fh_template, 7);

    for (uint8_t node = 0; node < 8; ++node) {
      SCOPED_TRACE("node " + std::to_string(node));
      ASSERT_EQ(m.call([&] { htfabric::tune_buffers_0fh(node, fabric.state.get(), &fabric.ops); }),
                sim::Outcome::Completed);
      const bool owner = node == 0 || node == 3;
      std::vector<Touched> expected = {{node, 3, 0xDC}};
      uint32_t crossbar = 0;
      for (int link = 0; link < 3; ++link) {
        const Kind kind = link_kind(node, link);
        uint32_t set = 0;
        if (kind == Kind::Coherent) {
          crossbar |= 0x26u << (8 * link);
          set = owner ? (row.flag ? H1 : H0) : (row.flag ? P1 : 0);
        } else if (kind == Kind::Noncoherent) {
          crossbar |= 0x25u << (8 * link);
          set = owner && row.flag ? H2 : 0;
        }
        EXPECT_EQ(m.reg(node, 0, buffers(link)), set) << "link " << link;
        if (set != 0) expected.push_back({node, 0, buffers(link)});
      }
      EXPECT_EQ(m.reg(node, 3, 0xDC), crossbar);
      // F3:70h bits 31:28 = 0 on a node without a chain, flag 1; F3:78h bits 14:8 = 25h with
      // flag 1.
      const bool plain_early = !owner && row.flag;
      EXPECT_EQ(m.reg(node, 3, 0x70), plain_early ? 0x0FFFFFFFu : 0xFFFFFFFFu);
      EXPECT_EQ(m.reg(node, 3, 0x78), row.flag ? 0x2500u : 0u);
      if (plain_early) expected.push_back({node, 3, 0x70});
      if (row.flag) expected.push_back({node, 3, 0x78});
      EXPECT_EQ(touched_registers(m), expected);
    }
  }
}

// The chain-owning test reads each configuration map entry once and takes both the in-use bits and
// the owning node from that one value; the entry read last is the one that ends the list or names
// the node.
TEST(TuneBuffers0Fh, ChainOwningTestReadsEachMapEntryOnce) {
  struct Case {
    std::string name;
    uint8_t node;
    int entries_read;
  };
  const std::vector<Case> rows = {
      {"node 0 owns the chain of entry 0", 0, 1},
      {"node 3 owns the chain of entry 1", 3, 2},
      {"node 5 owns none: entry 2 is not in use and ends the list", 5, 3},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(sim::Family::F0Fh);
    b.processors(8);
    for (int p = 0; p < 7; ++p) b.link(p, 1, p + 1, 0);
    b.reg(0, 1, 0xE0, 0x3F000003);  // node 0 link 0, in use
    b.reg(0, 1, 0xE4, 0x7F400233);  // node 3 link 2, in use
    b.reg(0, 1, 0xE8, 0xBF800250);  // not in use
    sim::Machine m(b.build());
    tuning_test::route_line_0fh(m, 8);
    Fabric fabric(m, htfabric::family_0fh_template, 7);

    ASSERT_EQ(
        m.call([&] { htfabric::tune_buffers_0fh(row.node, fabric.state.get(), &fabric.ops); }),
        sim::Outcome::Completed);
    int map_reads = 0;
    for (const sim::Access& a : m.trace()) {
      const uint32_t function_and_register = a.address & 0x7FFF;  // device 18h's, bus 0
      const bool node0 = (a.address >> 15) == 0x18;
      if (a.kind == sim::AccessKind::ConfigRead && node0 && function_and_register >= 0x10E0 &&
          function_and_register <= 0x10EC) {
        ++map_reads;
      }
    }
    EXPECT_EQ(map_reads, row.entries_read);
  }
}

}  // namespace
