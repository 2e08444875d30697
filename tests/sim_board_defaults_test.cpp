// What a board means where it leaves keys out, and that the machine is built from exactly that:
// the figures resolve_defaults gives each link end are the capabilities its registers report.
#include <gtest/gtest.h>

#include "sim/board_builder.h"
#include "sim/board_defaults.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Family;

// Width capability codes of a processor link's +04h (in 18:16, out 22:20), as bits.
int width_bits_of_code(uint32_t code) {
  // A code outside these four gives 0, a width that no row expects, so it fails the comparison
  // instead of passing as a real width.
  return code == 0 ? 8 : code == 1 ? 16 : code == 4 ? 2 : code == 5 ? 4 : 0;
}

// Each row is checked twice: against what resolve_defaults returns, then against the registers of
// a machine built from the same unresolved board.
TEST(SimBoardDefaults, EachEndTakesItsOwnFigureThenItsCoherentLinksThenItsFamilys) {
  struct Row {
    const char* name;
    sim::Board board;
    int position;
    uint8_t link;
    sim::LinkFigures expected;
  };
  sim::CoherentLink both;
  both.ends = {std::pair<int, uint8_t>{0, 1}, std::pair<int, uint8_t>{1, 2}};
  both.width = 8;
  both.freq_caps = 0x0015;
  sim::CoherentLink per_end = both;
  // Per-end figures replace the shared ones as a set. per_end still carries width 8 and
  // frequencies 0015h copied from both, yet end 0, which gives no frequencies, resolves to the
  // family's 7FFFh and not to 0015h.
  per_end.end_caps = {sim::EndCaps{4, 2, std::nullopt}, sim::EndCaps{16, 8, 0x0F0F}};

  BoardBuilder overridden = BoardBuilder().processors(2).link(both);
  // Only two of the three figures are set on this end. Its input width still comes from the
  // coherent link, which gives the expected 8 in, 2 out.
  overridden.end(1, 2).width_out = 2;
  overridden.end(1, 2).freq_caps = 0x0003;

  // After the board, each row names the processor position and link to inspect, then width in,
  // width out and frequency capabilities. In the mixed board the inspected end is the family 0Fh
  // one, so 007Fh shows that the partner's 7FFFh does not leak across.
  const Row rows[] = {
      {"family 10h default",
       BoardBuilder().processors(2).link(0, 0, 1, 0).build(),
       1,
       0,
       {16, 16, 0x7FFF}},
      {"family 0Fh default",
       BoardBuilder(Family::F0Fh).processors(2).link(0, 2, 1, 0).build(),
       0,
       2,
       {16, 16, 0x007F}},
      {"mixed families: each end its own family's",
       BoardBuilder().processors(1).processors(1, Family::F0Fh).link(0, 0, 1, 1).build(),
       1,
       1,
       {16, 16, 0x007F}},
      {"coherent link's figures at both ends",
       BoardBuilder().processors(2).link(both).build(),
       0,
       1,
       {8, 8, 0x0015}},
      {"per-end figures, end 0 keeps the family frequencies",
       BoardBuilder().processors(2).link(per_end).build(),
       0,
       1,
       {4, 2, 0x7FFF}},
      {"per-end figures, end 1",
       BoardBuilder().processors(2).link(per_end).build(),
       1,
       2,
       {16, 8, 0x0F0F}},
      {"the end's own entry over its coherent link", overridden.build(), 1, 2, {8, 2, 0x0003}},
      {"the other end keeps the coherent link's", overridden.build(), 0, 1, {8, 8, 0x0015}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const sim::ResolvedBoard resolved = sim::resolve_defaults(row.board);
    const sim::ResolvedLink* link = resolved.processors[row.position].link(row.link);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->figures.width_in, row.expected.width_in);
    EXPECT_EQ(link->figures.width_out, row.expected.width_out);
    EXPECT_EQ(link->figures.freq_caps, row.expected.freq_caps);

    const sim::Machine m(row.board);
    // Blocks are 20h apart from 80h, so link 2 is at C0h. Links 4 to 7 reuse the same offsets in
    // function 4: link 5 would be function 4, A0h.
    const uint16_t block = static_cast<uint16_t>(0x80 + 0x20 * (row.link & 3));
    const uint8_t function = row.link < 4 ? 0 : 4;
    const uint32_t control = m.reg(row.position, function, block + 0x04);
    EXPECT_EQ(width_bits_of_code((control >> 16) & 7), row.expected.width_in);
    EXPECT_EQ(width_bits_of_code((control >> 20) & 7), row.expected.width_out);
    EXPECT_EQ(m.reg(row.position, function, block + 0x08) >> 16, row.expected.freq_caps);
  }
}

TEST(SimBoardDefaults, ProcessorAndBoardDefaultsFollowTheFamily) {
  // Link 3's chain is added before link 2's, so the southbridge default of 2 expected below cannot
  // come from taking the first chain added.
  sim::Board b = BoardBuilder()
                     .processors(1)
                     .processors(1, Family::F0Fh)
                     .link(0, 0, 1, 0)
                     .chain(0, 3, "far", {sim::Device{}})
                     .chain(0, 2, "near", {sim::Device{}})
                     .chain(1, 1, "other", {sim::Device{}})
                     .build();
  // Set on the finished board, so that processor 1 has given values to keep while its stepping is
  // still filled in by default.
  b.processors[1].southbridge_link = 2;
  b.processors[1].model = 7;
  const sim::ResolvedBoard r = sim::resolve_defaults(b);
  EXPECT_TRUE(r.extended_config);  // processor 0 is family 10h
  EXPECT_EQ(r.processors[0].model, 4);
  EXPECT_EQ(r.processors[0].stepping, 2);
  EXPECT_EQ(r.processors[0].southbridge_link, 2);  // the lowest link that leads to a chain
  EXPECT_EQ(r.processors[1].model, 7);
  EXPECT_EQ(r.processors[1].stepping, 1);
  EXPECT_EQ(r.processors[1].southbridge_link, 2);  // given, though link 1 leads to a chain
  ASSERT_EQ(r.processors[0].links.size(), 3u);     // links 0, 2 and 3 are present, in order
  // The list has no gap for the absent link 1, so an index is not a link number: index 1 holds
  // link 2.
  EXPECT_EQ(r.processors[0].links[1].link, 2);

  const sim::Machine m(b);
  // Bits 10:8 carry the southbridge link, so the machine must show the resolved 2 although the
  // board never gave it.
  EXPECT_EQ((m.reg(0, 0, 0x64) >> 8) & 7u, 2u);
  EXPECT_EQ(m.reg(1, 3, 0xFC), 0x00000F71u);  // family 0Fh, model 7, stepping 1

  // Links and chains name processors by position, so after the swap they would describe ends on
  // the other family's processor. They are cleared because only the family order matters from
  // here.
  std::swap(b.processors[0], b.processors[1]);
  b.coherent_links.clear();
  b.chains.clear();
  for (auto& p : b.processors) p.links.clear();
  // The family 10h processor is still on the board, at position 1, so the default follows
  // processor 0 alone.
  EXPECT_FALSE(sim::resolve_defaults(b).extended_config);  // processor 0 is family 0Fh
  // A given value wins over the family default.
  b.extended_config = true;
  EXPECT_TRUE(sim::resolve_defaults(b).extended_config);
}

}  // namespace
