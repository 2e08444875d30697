// Family 0Fh traffic distribution: the routing-table entries between nodes 0 and 1 and the buffer
// counts of their links. Links 0 and 1 of both nodes join the two nodes; link 2 varies.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "family/operations.h"
#include "sim/board_builder.h"
#include "tuning_fixture.h"

namespace {

using tuning_test::Touched;
using tuning_test::touched_registers;

// Link register +10h of link l: F0:(90h + 20h*l).
constexpr uint16_t buffers(int link) {
  return static_cast<uint16_t>(0x90 + 0x20 * link);
}

// The sets packed into +10h from a register that read 0, fields from bit 0 up.
constexpr uint32_t R = 0x01346136;  // 6, 3, 1, 6 in 15:0; 4, 3, 1 in 18:16, 22:20, 26:24
constexpr uint32_t S = 0x06110F01;  // 1, 0, 15, 0; 1, 1, 6
constexpr uint32_t T = 0x00000256;  // 6, 5, 2, 0

enum class Third { Unconnected, Chain, Coherent };

struct Row {
  std::string name;
  Third third0, third1;  // link 2 of node 0 and of node 1
  uint32_t entry0, entry1, mask0, mask1;
  // nullopt: nothing may be written at all
  std::optional<std::array<uint32_t, 2>> entries;       // F0:44h of node 0, F0:40h of node 1
  std::array<std::array<uint32_t, 3>, 2> link_buffers;  // [node][link]
  std::vector<Touched> touched;
};

sim::Board board(Third third0, Third third1) {
  sim::BoardBuilder b(sim::Family::F0Fh);
  b.processors(2).link(0, 0, 1, 0).link(0, 1, 1, 1);
  if (third0 == Third::Coherent || third1 == Third::Coherent) b.link(0, 2, 1, 2);
  if (third0 == Third::Chain) b.chain(0, 2, "io0", {sim::Device{}});
  if (third1 == Third::Chain) b.chain(1, 2, "io1", {sim::Device{}});
  return b.build();
}

TEST(DistributeTraffic0Fh, EntriesAndBufferCounts) {
  const std::vector<Row> rows = {
      // l0 = hsb(202h & 0Eh) - 1 = 0, a0 = hsb(03h & ~1) = 1; the response field (11:9) is
      // cleared and 100h << 2 = 400h set: 402h. x = hsb(7 & ~1 & ~2) = 2, non-coherent: T.
      {"entry 202h, mask 03h, link 2 non-coherent",
       Third::Chain,
       Third::Unconnected,
       0x202,
       0x202,
       0x03,
       0x03,
       std::array<uint32_t, 2>{0x402, 0x402},
       {{{R, S, T}, {R, S, 0}}},
       {{0, 0, 0x44},
        {1, 0, 0x40},
        {0, 0, buffers(0)},
        {0, 0, buffers(1)},
        {1, 0, buffers(0)},
        {1, 0, buffers(1)},
        {0, 0, buffers(2)}}},
      {"entry 202h, mask 03h, link 2 unconnected: no T",
       Third::Unconnected,
       Third::Unconnected,
       0x202,
       0x202,
       0x03,
       0x03,
       std::array<uint32_t, 2>{0x402, 0x402},
       {{{R, S, 0}, {R, S, 0}}},
       {{0, 0, 0x44},
        {1, 0, 0x40},
        {0, 0, buffers(0)},
        {0, 0, buffers(1)},
        {1, 0, buffers(0)},
        {1, 0, buffers(1)}}},
      // Node 0: request link 2 (bit 3), a0 = hsb(7 & ~4) = 1, x = 0 (coherent: no T); the
      // response field 9h (self and link 2) becomes 5h (self and link 1), bits 19:16 stay.
      // Node 1: l1 = 0, a1 = hsb(7 & ~1) = 2: 202h becomes 802h; y = 1, coherent.
      {"request link 2 with mask 07h",
       Third::Coherent,
       Third::Coherent,
       0x000F0908,
       0x202,
       0x07,
       0x07,
       std::array<uint32_t, 2>{0x000F0508, 0x802},
       {{{0, S, R}, {R, 0, S}}},
       {{0, 0, 0x44},
        {1, 0, 0x40},
        {0, 0, buffers(2)},
        {0, 0, buffers(1)},
        {1, 0, buffers(0)},
        {1, 0, buffers(2)}}},
      {"node 1's third link non-coherent: T on node 1 after node 0's",
       Third::Chain,
       Third::Chain,
       0x202,
       0x404,
       0x03,
       0x03,
       std::array<uint32_t, 2>{0x402, 0x204},
       {{{R, S, T}, {S, R, T}}},
       {{0, 0, 0x44},
        {1, 0, 0x40},
        {0, 0, buffers(0)},
        {0, 0, buffers(1)},
        {1, 0, buffers(1)},
        {1, 0, buffers(0)},
        {0, 0, buffers(2)},
        {1, 0, buffers(2)}}},
      // A route or mask that names no usable link leaves both nodes as they are.
      {"node 0's entry names no request link",
       Third::Unconnected,
       Third::Unconnected,
       0x101,
       0x202,
       0x03,
       0x03,
       std::nullopt,
       {},
       {}},
      {"node 1's entry names no request link: node 0 untouched too",
       Third::Unconnected,
       Third::Unconnected,
       0x202,
       0x101,
       0x03,
       0x03,
       std::nullopt,
       {},
       {}},
      {"mask0 holds only node 0's request link",
       Third::Unconnected,
       Third::Unconnected,
       0x202,
       0x202,
       0x01,
       0x03,
       std::nullopt,
       {},
       {}},
      {"mask1 holds only node 1's request link",
       Third::Unconnected,
       Third::Unconnected,
       0x202,
       0x202,
       0x03,
       0x01,
       std::nullopt,
       {},
       {}},
      {"mask0's other link is above link 2",
       Third::Unconnected,
       Third::Unconnected,
       0x202,
       0x202,
       0x09,
       0x03,
       std::nullopt,
       {},
       {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Machine m(board(row.third0, row.third1));
    m.set_reg(0, 0, 0x44, row.entry0);
    m.set_reg(1, 0, 0x40, row.entry1);
    htfabric::FamilyOps ops = htfabric::family_0fh_template;

    ASSERT_EQ(m.call([&] { htfabric::distribute_traffic_0fh(row.mask0, row.mask1, &ops); }),
              sim::Outcome::Completed);

    EXPECT_EQ(touched_registers(m), row.touched);
    const std::array<uint32_t, 2> entries =
        row.entries.value_or(std::array<uint32_t, 2>{row.entry0, row.entry1});
    EXPECT_EQ(m.reg(0, 0, 0x44), entries[0]);
    EXPECT_EQ(m.reg(1, 0, 0x40), entries[1]);
    for (int node = 0; node < 2; ++node) {
      for (int link = 0; link < 3; ++link) {
        EXPECT_EQ(m.reg(node, 0, buffers(link)), row.link_buffers[node][link])
            << "node " << node << " link " << link;
      }
    }
  }
}

}  // namespace
