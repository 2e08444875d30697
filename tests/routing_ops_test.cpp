// Routing and node identity operations on one simulated processor: the route encodings of both
// families, the default link, the discovery token, the totals, and the core count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "family/family_ops.h"
#include "family/operations.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace htfabric;
using sim::Family;

const FamilyOps& ops_of(Family family) {
  return family == Family::F10h ? family_10h_template : family_0fh_template;
}

sim::Machine one_processor(Family family) {
  return sim::Machine(sim::BoardBuilder(family).processors(1).build());
}

constexpr uint16_t ROUTE_ENTRY_0 = 0x40;

TEST(RouteWriters, WriteTheWholeEntryInTheFamilysFieldPositions) {
  struct Row {
    std::string name;
    Family family;
    bool full;  // write_full_route, else write_route
    uint8_t destination, request, response;
    uint32_t broadcast;
    uint32_t expected;
  };
  const std::vector<Row> rows = {
      // (200h | 1) << 1: requests and responses by link 0, no broadcast bit at all.
      {"10h write_route link 0", Family::F10h, false, 2, 0, 0, 0, 0x402},
      // (100h | 1) << 1.
      {"0Fh write_route link 0", Family::F0Fh, false, 2, 0, 0, 0, 0x202},
      // (200h | 1) << 8, link 7 is the last second sublink.
      {"10h write_route link 7", Family::F10h, false, 7, 7, 7, 0, 0x20100},
      // 1 | (100h << 3) | (1 << 16).
      {"0Fh self requests, responses by link 2", Family::F0Fh, true, 2, ROUTE_SELF, 2, 0, 0x10801},
      // 1 | 200h | (1 << 18): the node's own broadcast bit even with no links.
      {"10h reset form", Family::F10h, true, 1, ROUTE_SELF, ROUTE_SELF, 0, 0x40201},
      // (1 << 8) | (200h << 5) | (1 << 18) | (81h << 19).
      {"10h links 7 and 4, broadcast over 0 and 7", Family::F10h, true, 3, 7, 4, 0x81, 0x40C4100},
      // (1 << 2) | (100h << 2) | (1 << 16) | (5 << 17).
      {"0Fh link 1, broadcast over 0 and 2", Family::F0Fh, true, 5, 1, 1, 0x5, 0xB0404},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Machine m = one_processor(row.family);
    const uint16_t entry = static_cast<uint16_t>(ROUTE_ENTRY_0 + 4 * row.destination);
    m.set_reg(0, 0, entry, 0xFFFFFFFF);  // every bit outside the fields is written as 0
    const FamilyOps& ops = ops_of(row.family);
    ASSERT_EQ(m.call([&] {
      if (row.full) {
        ops.write_full_route(0, row.destination, row.request, row.response, row.broadcast, &ops);
      } else {
        ops.write_route(0, row.destination, row.request, &ops);
      }
    }),
              sim::Outcome::Completed);
    EXPECT_EQ(m.reg(0, 0, entry), row.expected);
  }
}

TEST(DefaultLink, JoinsBit8AboveBits3To2) {
  struct Row {
    uint32_t routing_control;
    uint8_t expected;
  };
  // F0:6Ch bit 0 stays 1 (routing table not in use) so that the access is claimed locally.
  const std::vector<Row> rows = {{0x001, 0}, {0x00D, 3}, {0x101, 4}, {0x105, 5}, {0x10D, 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.routing_control);
    sim::Machine m = one_processor(Family::F10h);
    m.set_reg(0, 0, 0x6C, row.routing_control);
    uint8_t link = 0xEE;
    m.call([&] { link = read_default_link(0, &family_10h_template); });
    EXPECT_EQ(link, row.expected);
  }
}

TEST(NodeIdentity, FieldWritesLeaveTheRestOfTheRegister) {
  sim::Machine m = one_processor(Family::F10h);
  const FamilyOps& ops = family_10h_template;
  const uint32_t node_id_before = m.reg(0, 0, 0x60);
  uint8_t token = 0;
  m.call([&] {
    ops.write_token(0, 9, &ops);
    token = ops.read_token(0, &ops);
  });
  EXPECT_EQ(token, 9);
  EXPECT_EQ(m.reg(0, 0, 0x60), (node_id_before & ~0x000F0000u) | (9u << 16));

  // Totals for four nodes and eight cores: bits 20:16 = 7, bits 6:4 = 3; the token is gone.
  m.call([&] { ops.set_fabric_totals(0, 4, 8, &ops); });
  EXPECT_EQ(m.reg(0, 0, 0x60), (node_id_before & ~0x001F0070u) | (7u << 16) | (3u << 4));

  const uint32_t transaction_control = m.reg(0, 0, 0x68);
  const uint32_t routing_control = m.reg(0, 0, 0x6C);
  m.call([&] {
    ops.limit_node_count(0, &ops);
    ops.enable_routing(0, &ops);
  });
  EXPECT_EQ(m.reg(0, 0, 0x68), transaction_control | (1u << 15));
  EXPECT_EQ(m.reg(0, 0, 0x6C), routing_control & ~1u);

  // Last, since processor 0 then no longer answers as node 0.
  const uint32_t node_id = m.reg(0, 0, 0x60);
  m.call([&] { ops.write_node_id(0, 5, &ops); });
  EXPECT_EQ(m.reg(0, 0, 0x60), (node_id & ~7u) | 5u);
}

TEST(CountCores, DisabledCoresCountOnlyWithinThePresentCores) {
  struct Row {
    std::string name;
    Family family;
    uint8_t cores, disabled;
    uint8_t expected;
  };
  const std::vector<Row> rows = {
      // Of mask 1110b only bit 1 lies within cores 0 and 1.
      {"two cores, mask 1110b", Family::F10h, 2, 0xE, 1},
      {"four cores, mask 0001b", Family::F10h, 4, 0x1, 3},
      {"one core, mask 1110b", Family::F10h, 1, 0xE, 1},
      {"four cores, all disabled", Family::F10h, 4, 0xF, 0},
      {"family 0Fh has no disabled-core mask", Family::F0Fh, 2, 0x0, 2},
      {"family 0Fh, four cores", Family::F0Fh, 4, 0x0, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(row.family);
    b.processors(1);
    b.at(0).cores = row.cores;
    b.at(0).disabled_cores = row.disabled;
    sim::Machine m(b.build());
    const FamilyOps& ops = ops_of(row.family);
    uint8_t count = 0xEE;
    ASSERT_EQ(m.call([&] { count = ops.count_cores(0, &ops); }), sim::Outcome::Completed);
    EXPECT_EQ(count, row.expected);
  }
}

}  // namespace
