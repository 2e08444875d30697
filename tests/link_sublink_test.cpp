// Sublink pairing on hand-filled selections: accepted pairs stay, the faster sublink steps down
// through its own mask until the pair is accepted or equal, and every input comes to an end.
#include <gtest/gtest.h>

#include <vector>

#include "link_fabric_fixture.h"
#include "links/links.h"

namespace {

using namespace link_test;
using htfabric::fix_sublink_frequencies;

struct Sublink {
  uint8_t freq;
  uint16_t mask;
};

// Node 0's link 1 runs its two sublinks to different nodes: sublink 0 (link 1) to node 1 and
// sublink 1 (link 5) to node 2, so regang leaves them apart.
struct TwoSublinks {
  Fabric f;
  uint8_t zero, one;
  TwoSublinks(Sublink s0, Sublink s1) {
    zero = f.add(processor_end(0, 1), processor_end(1, 0));
    one = f.add(processor_end(0, 5), processor_end(2, 0));
    f.select(zero, s0.freq, s0.mask);
    f.select(one, s1.freq, s1.mask);
  }
};

TEST(FixSublinkFrequencies, TableOfSublinkPairs) {
  struct Row {
    const char* name;
    Sublink zero, one;
    uint8_t zero_after, one_after;
  };
  const std::vector<Row> rows = {
      {"13 with 7 accepted", {13, 0x3FFF}, {7, 0x00FF}, 13, 7},
      {"9 with 5 accepted", {5, 0x003F}, {9, 0x03FF}, 5, 9},
      {"2 with 0 accepted", {2, 0x0007}, {0, 0x0001}, 2, 0},
      {"equal indices", {10, 0x07FF}, {10, 0x07FF}, 10, 10},
      // 13 steps through 12, 11 and 10 (none accepts 9) down to 9, equal to its partner.
      {"13 with 9 steps down to 9", {13, 0x3FFF}, {9, 0x03FF}, 9, 9},
      // 8 accepts no partner; the next index down, 7, accepts 4.
      {"8 with 4 steps down to 7", {4, 0x001F}, {8, 0x01FF}, 4, 7},
      // Sublink 0 offers only 13, 11 and 6: 13 -> 11 -> 6, then 9 is the faster and steps down
      // through 8 and 7 (neither accepts 6) to 6.
      {"13 with 9 through a sparse mask", {13, 0x2840}, {9, 0x03FF}, 6, 6},
      // The faster sublink runs out of indices: it falls to the reset frequency, and the partner
      // (1 accepts nothing below it) follows it down.
      {"faster mask runs empty", {3, 0x0008}, {1, 0x0002}, 0, 0},
      // A sublink left at the reset frequency by an empty mask is never the one to lower.
      {"partner at the reset frequency with an empty mask", {0, 0x0000}, {4, 0x0010}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TwoSublinks t(row.zero, row.one);

    fix_sublink_frequencies(t.f.state.get());

    EXPECT_EQ(t.f.a(t.zero).sel_freq, row.zero_after);
    EXPECT_EQ(t.f.b(t.zero).sel_freq, row.zero_after);
    EXPECT_EQ(t.f.a(t.one).sel_freq, row.one_after);
    EXPECT_EQ(t.f.b(t.one).sel_freq, row.one_after);
    EXPECT_EQ(t.f.a(t.zero).common_freq_caps, t.f.b(t.zero).common_freq_caps);
    EXPECT_EQ(t.f.a(t.one).common_freq_caps, t.f.b(t.one).common_freq_caps);
  }
}

TEST(FixSublinkFrequencies, LoweringClearsOnlyTheBitsItStepsOver) {
  TwoSublinks t({13, 0x3FFF}, {9, 0x03FF});
  fix_sublink_frequencies(t.f.state.get());
  EXPECT_EQ(t.f.a(t.zero).common_freq_caps, 0x03FF);  // 13, 12, 11, 10 cleared
  EXPECT_EQ(t.f.a(t.one).common_freq_caps, 0x03FF);   // the slower sublink is untouched
}

TEST(FixSublinkFrequencies, ASublinkZeroThatStartsAChainCounts) {
  Fabric f;
  const uint8_t chain = f.add(processor_end(0, 2), device_end(0, 2, 0, 0));
  const uint8_t coherent = f.add(processor_end(0, 6), processor_end(1, 0));
  f.select(chain, 8, 0x01FF);
  f.select(coherent, 4, 0x001F);

  fix_sublink_frequencies(f.state.get());

  EXPECT_EQ(f.a(chain).sel_freq, 7);
  EXPECT_EQ(f.b(chain).sel_freq, 7);
  EXPECT_EQ(f.a(coherent).sel_freq, 4);
}

TEST(FixSublinkFrequencies, GangedLinksAndOtherNodesTakeNoPart) {
  Fabric f;
  const uint8_t ganged = f.add(processor_end(0, 1), processor_end(1, 2));
  f.a(ganged).ganged = f.b(ganged).ganged = 1;
  const uint8_t other_node = f.add(processor_end(2, 5), processor_end(3, 0));
  f.select(ganged, 8, 0x01FF);
  f.select(other_node, 4, 0x001F);

  fix_sublink_frequencies(f.state.get());

  EXPECT_EQ(f.a(ganged).sel_freq, 8);
  EXPECT_EQ(f.a(other_node).sel_freq, 4);
}

}  // namespace
