// Regang on hand-filled port lists: which sublink pairs merge, what the surviving pair looks like,
// and how the list closes up behind the pair that is removed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link_fabric_fixture.h"
#include "links/links.h"

namespace {

using namespace link_test;
using htfabric::link_block_address;
using htfabric::regang_links;

// Compares the raw bytes of the whole record, padding included, so a freed record with even one
// byte left over from its old pair fails.
bool is_cc_filled(const PortRecord& r) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) {
    if (bytes[i] != 0xCC) return false;
  }
  return true;
}

class Regang : public ::testing::Test {
 protected:
  // Hooks are static and outlive the fixture. A lambda left there could hold a reference to a
  // finished test's local, or answer for the next test.
  void TearDown() override { Hooks::clear(); }
  Fabric f;
};

// Links 1 and 5 are the two sublinks of processor link 1, and 2 and 6 those of link 2, so pairs 0
// and 3 match at both ends. The three pairs between and behind them must survive.
TEST_F(Regang, SublinkZeroPairFirstKeepsItsOwnAddresses) {
  f.add(processor_end(0, 1), processor_end(1, 2));  // pair 0: sublink 0
  f.add(processor_end(0, 0), processor_end(1, 0));
  f.add(processor_end(0, 2), processor_end(2, 0));
  f.add(processor_end(0, 5), processor_end(1, 6));  // pair 3: sublink 1 of the same link
  f.add(processor_end(1, 1), processor_end(3, 0));  // pair 4
  // The second end goes in empty and is overwritten through f.b(5) on the next line.
  f.add(processor_end(0, 3), htfabric::PortRecord{});
  f.b(5) = device_end(0, 3, 0, 0);  // pair 5: a chain
  // Narrowed in one direction at each end, so the 16 expected in these two fields below can only
  // come from the merge.
  f.a(0).max_width_in = f.b(0).max_width_out = 8;

  regang_links(f.state.get());

  ASSERT_EQ(f.state->link_count, 5);
  EXPECT_EQ(f.a(0).link, 1);
  EXPECT_EQ(f.b(0).link, 2);
  EXPECT_EQ(f.a(0).ganged, 1);
  EXPECT_EQ(f.b(0).ganged, 1);
  // Node n is device 18h + n, shifted left by 15: C0000h for node 0 and C8000h for node 1. Link
  // 1's block adds 80h + 20h = A0h, and link 2's adds 80h + 40h = C0h.
  EXPECT_EQ(f.a(0).address, 0xC00A0u);  // F0:A0h of node 0
  EXPECT_EQ(f.b(0).address, 0xC80C0u);  // F0:C0h of node 1
  for (const PortRecord* end : {&f.a(0), &f.b(0)}) {
    EXPECT_EQ(end->max_width_in, 16);
    EXPECT_EQ(end->max_width_out, 16);
  }
  // Old pairs 4 and 5 moved down to 3 and 4; the two freed records are filled.
  EXPECT_EQ(f.a(3).node, 1);
  EXPECT_EQ(f.a(3).link, 1);
  EXPECT_EQ(f.b(3).node, 3);
  EXPECT_EQ(f.a(4).link, 3);
  EXPECT_EQ(f.b(4).kind, htfabric::PORT_IO);
  // Pairs that merged with nothing must read 0 here, including the two that were moved down.
  for (uint8_t k = 1; k < 5; ++k) {
    EXPECT_EQ(f.a(k).ganged, 0);
    EXPECT_EQ(f.b(k).ganged, 0);
  }
  EXPECT_TRUE(is_cc_filled(f.a(5)));
  EXPECT_TRUE(is_cc_filled(f.b(5)));
}

// The pair met first survives in its own slot even when it is the sublink 1 half. Its links then
// drop from 5 to 1 and from 6 to 2, and the later pair 2 is the one removed.
TEST_F(Regang, SublinkOnePairFirstTakesTheSublinkZeroAddresses) {
  f.add(processor_end(0, 5), processor_end(1, 6));  // pair 0: sublink 1
  f.add(processor_end(0, 0), processor_end(2, 0));
  f.add(processor_end(0, 1), processor_end(1, 2));  // pair 2: sublink 0
  f.add(processor_end(1, 0), processor_end(3, 0));
  f.a(0).freq_caps = 0x01FF;  // the survivor keeps its own capabilities

  regang_links(f.state.get());

  ASSERT_EQ(f.state->link_count, 3);
  EXPECT_EQ(f.a(0).link, 1);
  EXPECT_EQ(f.b(0).link, 2);
  EXPECT_EQ(f.a(0).ganged, 1);
  // The address has to follow the new link number; keeping the one for links 5 and 6 would leave
  // the record pointing at the wrong register block.
  EXPECT_EQ(f.a(0).address, link_block_address(0, 1));
  EXPECT_EQ(f.b(0).address, link_block_address(1, 2));
  EXPECT_EQ(f.a(0).freq_caps, 0x01FF);
  EXPECT_EQ(f.a(2).node, 1);  // old pair 3
  EXPECT_EQ(f.b(2).node, 3);
  EXPECT_TRUE(is_cc_filled(f.a(3)));
  EXPECT_TRUE(is_cc_filled(f.b(3)));
}

// With the removed pair at the end of the list there is nothing to move down, but its two records
// must still be filled.
TEST_F(Regang, LastPairMergedAwayLeavesTheRestInPlace) {
  f.add(processor_end(0, 2), processor_end(1, 3));
  f.add(processor_end(0, 0), processor_end(2, 0));
  f.add(processor_end(0, 6), processor_end(1, 7));
  // Copied before the call. The memcmp below covers the whole record, so ganged too must already
  // hold its final value.
  const PortRecord kept = f.b(1);

  regang_links(f.state.get());

  ASSERT_EQ(f.state->link_count, 2);
  EXPECT_EQ(f.a(0).ganged, 1);
  EXPECT_EQ(std::memcmp(&f.b(1), &kept, sizeof kept), 0);
  EXPECT_TRUE(is_cc_filled(f.a(2)));
  EXPECT_TRUE(is_cc_filled(f.b(2)));
}

TEST_F(Regang, PairsThatAreNotTwoSublinksOfOneLinkStayApart) {
  struct Row {
    const char* name;
    std::vector<std::pair<PortRecord, PortRecord>> pairs;
  };
  // Sublinks of one link differ by 4, and both ends must match in the same order. Row one crosses
  // them: 1 with 6, then 5 with 2. In row two, node 0's links 1 and 6 belong to links 1 and 2. Row
  // three swaps the ends, so its first records name different nodes. Links 0 to 2 are three
  // separate links. In the last row, ends 1 and 5 would match, but they lead to devices.
  const std::vector<Row> rows = {
      {"ends on different sublinks",
       {{processor_end(0, 1), processor_end(1, 6)}, {processor_end(0, 5), processor_end(1, 2)}}},
      {"different processor links",
       {{processor_end(0, 1), processor_end(1, 2)}, {processor_end(0, 6), processor_end(1, 6)}}},
      {"recorded from the other side",
       {{processor_end(0, 1), processor_end(1, 2)}, {processor_end(1, 6), processor_end(0, 5)}}},
      {"family 0Fh links 0 to 2",
       {{processor_end(0, 0), processor_end(1, 0)},
        {processor_end(0, 1), processor_end(1, 1)},
        {processor_end(0, 2), processor_end(1, 2)}}},
      {"chain pairs only",
       {{processor_end(0, 1), device_end(0, 1, 0, 0)},
        {device_end(0, 1, 0, 1), device_end(0, 1, 1, 0)},
        {processor_end(0, 5), device_end(0, 5, 0, 0)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fabric g;
    for (const auto& [a, b] : row.pairs) g.add(a, b);
    // Junk in both ends of each pair, so the zeros expected below must be written by regang_links
    // even when nothing merges.
    for (uint8_t i = 0; i < 2 * g.state->link_count; ++i) g.state->ports[i].ganged = 0x5A;

    regang_links(g.state.get());

    ASSERT_EQ(g.state->link_count, row.pairs.size());
    for (uint8_t k = 0; k < g.state->link_count; ++k) {
      EXPECT_EQ(g.a(k).link, row.pairs[k].first.link);
      EXPECT_EQ(g.b(k).link, row.pairs[k].second.link);
      EXPECT_EQ(g.a(k).ganged, 0);
      EXPECT_EQ(g.b(k).ganged, 0);
    }
  }
}

// The pair met first holds links 5 and 6, yet the hook is given 1 and 2: the sublink part is taken
// off before asking.
TEST_F(Regang, SkipRegangIsAskedOnceWithTheProcessorLinksAndKeepsThePairsApart) {
  std::vector<std::vector<uint8_t>> asked;
  Hooks::skip_regang = [&](uint8_t an, uint8_t al, uint8_t bn, uint8_t bl) -> uint8_t {
    asked.push_back({an, al, bn, bl});
    return 1;
  };
  // Both assignments are needed: the config holds the plain function, and the lambda with its
  // capture sits in Hooks.
  f.config.skip_regang = Hooks::call_skip_regang;
  f.add(processor_end(0, 5), processor_end(1, 6));
  f.add(processor_end(0, 1), processor_end(1, 2));

  regang_links(f.state.get());

  EXPECT_EQ(asked, (std::vector<std::vector<uint8_t>>{{0, 1, 1, 2}}));
  ASSERT_EQ(f.state->link_count, 2);
  // A refused merge leaves no half-done change: the first pair keeps 5 and 6 instead of the
  // sublink 0 numbers.
  EXPECT_EQ(f.a(0).link, 5);
  EXPECT_EQ(f.b(0).link, 6);
  EXPECT_EQ(f.a(1).link, 1);
  EXPECT_EQ(f.a(0).ganged, 0);
  EXPECT_EQ(f.a(1).ganged, 0);
}

// Any merge seen here shows that it is the hook's answer, not its mere presence, that keeps pairs
// apart.
TEST_F(Regang, SkipRegangAnsweringZeroLetsTheMergeGoAhead) {
  Hooks::skip_regang = [](uint8_t, uint8_t, uint8_t, uint8_t) -> uint8_t { return 0; };
  f.config.skip_regang = Hooks::call_skip_regang;
  f.add(processor_end(0, 1), processor_end(1, 2));
  f.add(processor_end(0, 5), processor_end(1, 6));

  regang_links(f.state.get());

  EXPECT_EQ(f.state->link_count, 1);
  EXPECT_EQ(f.a(0).ganged, 1);
}

}  // namespace
