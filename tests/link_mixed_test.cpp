// The no-mixing rule on coherent links, and the phase driver that runs the sublink rule again
// after it (with family operations standing in for the hardware steps).
#include <gtest/gtest.h>

#include <vector>

#include "family/family_ops.h"
#include "link_fabric_fixture.h"
#include "links/links.h"

namespace {

using namespace link_test;
using htfabric::limit_mixed_frequencies;

TEST(LimitMixedFrequencies, MixedCoherentLinksAreCappedAtIndexSix) {
  Fabric f;
  const uint8_t fast = f.add(processor_end(0, 0), processor_end(1, 0));
  const uint8_t chain = f.add(processor_end(0, 2), device_end(0, 2, 0, 0));
  const uint8_t slow = f.add(processor_end(0, 1), processor_end(2, 0));
  f.select(fast, 9, 0x03FF);
  f.select(chain, 10, 0x07FF);
  f.select(slow, 6, 0x007F);

  EXPECT_EQ(limit_mixed_frequencies(f.state.get()), 1);

  EXPECT_EQ(f.a(fast).sel_freq, 6);
  EXPECT_EQ(f.b(fast).sel_freq, 6);
  EXPECT_EQ(f.a(fast).common_freq_caps, 0x007F);
  EXPECT_EQ(f.b(fast).common_freq_caps, 0x007F);
  EXPECT_EQ(f.a(slow).sel_freq, 6);
  EXPECT_EQ(f.a(chain).sel_freq, 10);  // chain links are never capped
  EXPECT_EQ(f.a(chain).common_freq_caps, 0x07FF);
}

TEST(LimitMixedFrequencies, SidesThatDoNotMixChangeNothing) {
  struct Row {
    const char* name;
    uint8_t first, second, chain;
  };
  const std::vector<Row> rows = {
      {"coherent all at 9, chain at 6", 9, 9, 6},
      {"coherent all at 6, chain at 10", 6, 5, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fabric f;
    f.select(f.add(processor_end(0, 0), processor_end(1, 0)), row.first, 0x03FF);
    f.select(f.add(processor_end(0, 2), device_end(0, 2, 0, 0)), row.chain, 0x07FF);
    f.select(f.add(processor_end(0, 1), processor_end(1, 1)), row.second, 0x03FF);

    EXPECT_EQ(limit_mixed_frequencies(f.state.get()), 0);

    EXPECT_EQ(f.a(0).sel_freq, row.first);
    EXPECT_EQ(f.a(1).sel_freq, row.chain);
    EXPECT_EQ(f.a(2).sel_freq, row.second);
    EXPECT_EQ(f.a(0).common_freq_caps, 0x03FF);
  }
}

TEST(LimitMixedFrequencies, ALinkWithNothingAtSixOrBelowFallsToTheResetFrequency) {
  Fabric f;
  const uint8_t only_fast = f.add(processor_end(0, 0), processor_end(1, 0));
  f.select(only_fast, 9, 0x0300);
  f.select(f.add(processor_end(0, 1), processor_end(1, 1)), 5, 0x003F);

  EXPECT_EQ(limit_mixed_frequencies(f.state.get()), 1);

  EXPECT_EQ(f.a(only_fast).common_freq_caps, 0);
  EXPECT_EQ(f.a(only_fast).sel_freq, 0);
  EXPECT_EQ(f.b(only_fast).sel_freq, 0);
}

// Family operations whose hardware steps do nothing: the ends carry their capabilities already.
struct RecordingOps {
  static inline std::vector<uint8_t> applied_freqs;
  static void gather(FabricState*, const htfabric::FamilyOps*) {}
  static void apply(FabricState* state, const htfabric::FamilyOps*) {
    applied_freqs.clear();
    for (uint8_t k = 0; k < state->link_count; ++k) {
      applied_freqs.push_back(state->ports[2 * k].sel_freq);
    }
  }
};

TEST(OptimizeLinks, CappingTheCoherentLinksRunsTheSublinkRuleAgain) {
  htfabric::FamilyOps ops{};
  ops.gather_link_data = RecordingOps::gather;
  ops.apply_link_data = RecordingOps::apply;
  Fabric f;
  f.state->ops = &ops;
  // Node 0's link 1 splits: sublink 0 to node 1 offers 13 and 0 to 4, sublink 1 to node 2 offers
  // 0 to 7. Selection gives 13 and 7 (accepted); a third coherent link at 6 makes them mix.
  PortRecord s0a = processor_end(0, 1), s0b = processor_end(1, 0);
  s0a.freq_caps = s0b.freq_caps = 0x201F;
  PortRecord s1a = processor_end(0, 5), s1b = processor_end(2, 0);
  s1a.freq_caps = s1b.freq_caps = 0x00FF;
  PortRecord slow_a = processor_end(1, 1), slow_b = processor_end(2, 1);
  slow_a.freq_caps = slow_b.freq_caps = 0x007F;
  f.add(s0a, s0b);
  f.add(s1a, s1b);
  f.add(slow_a, slow_b);

  htfabric::optimize_links(f.state.get());

  // Capped: sublink 0 at 4 and sublink 1 at 6, which 6 does not accept; the second sublink pass
  // steps sublink 1 down through 5 to 4.
  EXPECT_EQ(RecordingOps::applied_freqs, (std::vector<uint8_t>{4, 4, 6}));
}

}  // namespace
