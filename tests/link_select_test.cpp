// Width and frequency selection on hand-filled pairs: the narrower end and the limit hooks decide
// each direction, the common mask decides the frequency.
#include <gtest/gtest.h>

#include <vector>

#include "link_fabric_fixture.h"
#include "links/links.h"

namespace {

using namespace link_test;
using htfabric::select_link_params;

// Runs each test on a new fabric f, whose recorded pairs are read back as f.a(i) and f.b(i) once
// select_link_params has filled in their selections.
class SelectLinkParams : public ::testing::Test {
 protected:
  // Some hook lambdas capture locals of the test body by reference, while the Hooks members
  // outlive the test object. Clearing them keeps a later test from calling into a stack frame that
  // is gone.
  void TearDown() override { Hooks::clear(); }
  Fabric f;
};

TEST_F(SelectLinkParams, EachDirectionTakesTheNarrowerEnd) {
  PortRecord a = processor_end(0, 0);
  PortRecord b = processor_end(1, 0);
  // Only b's input is narrowed, which limits what a may send: the smaller of 16 and 8 gives 8 for
  // a's output and b's input. The opposite direction must stay at 16.
  b.max_width_in = 8;
  f.add(a, b);

  select_link_params(f.state.get());

  EXPECT_EQ(f.a(0).sel_width_out, 8);
  EXPECT_EQ(f.b(0).sel_width_in, 8);
  EXPECT_EQ(f.a(0).sel_width_in, 16);
  EXPECT_EQ(f.b(0).sel_width_out, 16);
}

TEST_F(SelectLinkParams, DownstreamLimitOfAChainPair) {
  std::vector<std::vector<uint8_t>> asked;
  Hooks::limit_io_link = [&](uint8_t node, uint8_t link, uint8_t depth, uint8_t* down, uint8_t* up,
                             uint16_t* mask) {
    // The widths are recorded before the hook lowers one, so the expected 16, 16 are the values it
    // receives. The single expected entry also shows that the hook is asked once for the pair.
    asked.push_back({node, link, depth, *down, *up});
    EXPECT_EQ(*mask, 0xFFFF);
    *down = 8;
  };
  Hooks::limit_processor_link = [](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*,
                                   uint16_t*) { ADD_FAILURE() << "not a processor pair"; };
  f.config.limit_io_link = Hooks::call_limit_io_link;
  f.config.limit_processor_link = Hooks::call_limit_processor_link;
  f.add(device_end(1, 2, 0, 1), device_end(1, 2, 1, 0));

  select_link_params(f.state.get());

  EXPECT_EQ(asked, (std::vector<std::vector<uint8_t>>{{1, 2, 1, 16, 16}}));
  // Down runs from a to b, so the hook's 8 reaches a's output and b's input, while the untouched
  // up width stays 16.
  EXPECT_EQ(f.a(0).sel_width_out, 8);
  EXPECT_EQ(f.b(0).sel_width_in, 8);
  EXPECT_EQ(f.a(0).sel_width_in, 16);
  EXPECT_EQ(f.b(0).sel_width_out, 16);
}

TEST_F(SelectLinkParams, ProcessorPairAsksOnlyTheProcessorHook) {
  std::vector<std::vector<uint8_t>> asked;
  // The parameter ba is the width from b to a, so its 4 lands in a's input and b's output. The
  // mask 0x003F leaves indices 0 to 5, hence frequency 5.
  Hooks::limit_processor_link = [&](uint8_t an, uint8_t al, uint8_t bn, uint8_t bl, uint8_t*,
                                    uint8_t* ba, uint16_t* mask) {
    asked.push_back({an, al, bn, bl});
    *ba = 4;
    *mask = 0x003F;
  };
  Hooks::limit_io_link = [](uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t*) {
    ADD_FAILURE() << "not a chain pair";
  };
  f.config.limit_io_link = Hooks::call_limit_io_link;
  f.config.limit_processor_link = Hooks::call_limit_processor_link;
  f.add(processor_end(0, 3), processor_end(2, 1));

  select_link_params(f.state.get());

  EXPECT_EQ(asked, (std::vector<std::vector<uint8_t>>{{0, 3, 2, 1}}));
  EXPECT_EQ(f.a(0).sel_width_in, 4);
  EXPECT_EQ(f.b(0).sel_width_out, 4);
  EXPECT_EQ(f.a(0).sel_freq, 5);
  EXPECT_EQ(f.b(0).common_freq_caps, 0x003F);
}

TEST_F(SelectLinkParams, FrequencyIsTheHighestCommonIndex) {
  struct Row {
    const char* name;
    uint16_t a_caps, b_caps, limit;
    uint16_t common;
    uint8_t freq;
  };
  // The common mask is a_caps & b_caps & limit, and freq is its highest set bit: 0x7FFF & 0x7FFF &
  // 0x00FF = 0x00FF gives 7.
  const std::vector<Row> rows = {
      {"family 0Fh processor and a 7FFFh device", 0x007F, 0x7FFF, 0xFFFF, 0x007F, 6},
      {"bit 15 on both device ends", 0x8075, 0xFFFF, 0xFFFF, 0x8075, 15},
      {"limit removes the top", 0x7FFF, 0x7FFF, 0x00FF, 0x00FF, 7},
      // Nothing in common: the link stays at the reset frequency, index 0.
      {"limit excludes every common index", 0x7FFF, 0x7FFF, 0x8000, 0x0000, 0},
      {"ends share nothing", 0x0F00, 0x00F0, 0xFFFF, 0x0000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Pairs are appended to a fabric, so with a shared one index 0 would still be the first row's
    // pair.
    Fabric g;
    const uint16_t limit = row.limit;
    Hooks::limit_io_link = [limit](uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint16_t* mask) {
      *mask = limit;
    };
    g.config.limit_io_link = Hooks::call_limit_io_link;
    PortRecord a = processor_end(0, 2);
    a.freq_caps = row.a_caps;
    PortRecord b = device_end(0, 2, 0, 0);
    b.freq_caps = row.b_caps;
    g.add(a, b);

    select_link_params(g.state.get());

    EXPECT_EQ(g.a(0).common_freq_caps, row.common);
    EXPECT_EQ(g.b(0).common_freq_caps, row.common);
    EXPECT_EQ(g.a(0).sel_freq, row.freq);
    EXPECT_EQ(g.b(0).sel_freq, row.freq);
  }
}

}  // namespace
