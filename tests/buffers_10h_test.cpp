// Family 10h buffer tuning: F3:(148h + 4*l) of the node's processor ends on links 0 to 3.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "family/operations.h"
#include "sim/board_builder.h"
#include "tuning_fixture.h"

namespace {

using tuning_test::config_writes;
using tuning_test::device_end;
using tuning_test::Fabric;
using tuning_test::processor_end;
using tuning_test::Write;

constexpr uint32_t BACKGROUND = 0x12345678;

struct Row {
  std::string name;
  std::function<void(Fabric&)> pairs;
  std::vector<Write> expected;
};

TEST(TuneBuffers10h, WritesOnlyTheNodesLinksZeroToThree) {
  const std::vector<Row> rows = {
      // 12345678h: bits 7:0 = AAh gives 123456AAh, bits 23:16 = 0 gives 120056AAh, bits 15:14 = 3
      // gives 1200D6AAh. Link 2 (F0:178h bit 0 reads 0) and sublink 6 (its F0:188h bit 0 reads
      // 1, but F3:(148h + 4*l) exists for links 0 to 3 only) are not written.
      {"merged link 1, unmerged coherent link 2, unmerged sublink 6",
       [](Fabric& f) {
         f.pair(processor_end(0, 1, 1), processor_end(1, 1, 1));
         f.pair(processor_end(0, 2), processor_end(1, 2));
         f.pair(processor_end(0, 6), processor_end(1, 6));
       },
       {{0, 3, 0x14C, 0x123456AA}, {0, 3, 0x14C, 0x120056AA}, {0, 3, 0x14C, 0x1200D6AA}}},
      // F0:17Ch bit 0 reads 1: the link runs ganged though it was not merged; bits 15:14 = 3
      // only: 12345678h becomes 1234D678h.
      {"chain's processor end on a link that runs ganged",
       [](Fabric& f) { f.pair(processor_end(0, 3), device_end(0, 3, 0)); },
       {{0, 3, 0x154, 0x1234D678}}},
      {"the node's end as the far end of a merged pair",
       [](Fabric& f) { f.pair(processor_end(1, 0, 1), processor_end(0, 3, 1)); },
       {{0, 3, 0x154, 0x123456AA}, {0, 3, 0x154, 0x120056AA}, {0, 3, 0x154, 0x1200D6AA}}},
      {"device ends and other nodes' ends: nothing",
       [](Fabric& f) {
         f.pair(processor_end(1, 0, 1), processor_end(2, 0, 1));
         f.pair(processor_end(1, 1), device_end(0, 1, 0));
         f.pair(device_end(0, 1, 0), device_end(0, 1, 1));
       },
       {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(sim::Family::F10h);
    b.processors(1);
    for (uint16_t reg = 0x148; reg <= 0x154; reg += 4) b.reg(0, 3, reg, BACKGROUND);
    b.reg(0, 0, 0x178, 0xFFFFFFFE);  // link 2: every bit but the ganged bit set
    b.reg(0, 0, 0x17C, 0x00000001);  // link 3 runs ganged
    b.reg(0, 0, 0x188, 0x00000001);  // sublink 6
    sim::Machine m(b.build());
    Fabric fabric(m, htfabric::family_10h_template, 1);
    row.pairs(fabric);

    ASSERT_EQ(m.call([&] { htfabric::tune_buffers_10h(0, fabric.state.get(), &fabric.ops); }),
              sim::Outcome::Completed);

    EXPECT_EQ(config_writes(m), row.expected);
  }
}

}  // namespace
