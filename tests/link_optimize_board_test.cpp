// The whole run on a simulated two-node family 10h board whose link 0 runs its two sublinks apart,
// with a southbridge chain: afterwards both ends of every link agree, and their widths and
// frequencies are the ones the selection rules give for the board's capabilities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Machine;

constexpr uint8_t F0 = 0, F4 = 4;

struct EndValues {
  uint32_t in_code, out_code, freq;
};

EndValues processor_end(const Machine& m, int position, uint8_t link) {
  const uint8_t function = link < 4 ? F0 : F4;
  const uint16_t block = static_cast<uint16_t>(0x80 + 0x20 * (link & 3));
  const uint32_t control = m.reg(position, function, static_cast<uint16_t>(block + 4));
  const uint32_t frequency = m.reg(position, function, static_cast<uint16_t>(block + 8));
  return {(control >> 24) & 7, (control >> 28) & 7, (frequency >> 8) & 0xF};
}

EndValues device_end(const Machine& m, const std::string& chain, int index) {
  const int slave = m.device_capability_offset(chain, index, "slave");
  const uint32_t control = m.device_reg(chain, index, static_cast<uint16_t>(slave + 4));
  const uint32_t frequency = m.device_reg(chain, index, static_cast<uint16_t>(slave + 0xC));
  return {(control >> 24) & 7, (control >> 28) & 7, (frequency >> 8) & 0xF};
}

void expect_link(const char* name, const EndValues& near, const EndValues& far,
                 uint32_t code_near_to_far, uint32_t code_far_to_near, uint32_t freq) {
  SCOPED_TRACE(name);
  EXPECT_EQ(near.out_code, far.in_code) << "the two ends disagree on near -> far";
  EXPECT_EQ(far.out_code, near.in_code) << "the two ends disagree on far -> near";
  EXPECT_EQ(near.freq, far.freq) << "the two ends disagree on the frequency";
  EXPECT_EQ(near.out_code, code_near_to_far);
  EXPECT_EQ(near.in_code, code_far_to_near);
  EXPECT_EQ(near.freq, freq);
}

// Positions 0 and 1 become nodes 0 and 1.
//  X: link 0 sublink 0 at both nodes, 16 bits, indices 0 to 13 (3FFFh).
//  Y: link 0 sublink 1 (link 4) at both nodes, indices 0 to 6 (7Fh); node 0 transmits 8 bits.
//  skip_regang keeps X and Y apart. Southbridge chain on node 0 link 1: one device whose link 0
//  receives 8 bits and offers 0375h (indices 0, 2, 4, 5, 6, 8, 9), with retry and Gen3.
//  F3:D4h is 14 on both nodes: clock figure 2 * 14 + 8 = 36, so every index up to 14 is allowed.
sim::Board split_sublinks_board() {
  sim::CoherentLink x;
  x.ends = {std::pair<int, uint8_t>{0, 0}, std::pair<int, uint8_t>{1, 0}};
  x.freq_caps = 0x3FFF;
  sim::CoherentLink y;
  y.ends = {std::pair<int, uint8_t>{0, 4}, std::pair<int, uint8_t>{1, 4}};
  y.end_caps =
      std::array<sim::EndCaps, 2>{sim::EndCaps{16, 8, 0x007F}, sim::EndCaps{16, 16, 0x007F}};
  sim::Device southbridge;
  southbridge.capabilities = {"retry", "gen3"};
  southbridge.links[0] = {8, 16, 0x0375};
  BoardBuilder b;
  b.processors(2).link(x).link(y).chain(0, 1, "sb", {southbridge});
  b.platform().skip_regang = std::vector<std::array<uint8_t, 4>>{{0, 0, 1, 0}};
  return b.build();
}

TEST(OptimizeLinksOnABoard, SplitSublinksAndASouthbridgeChain) {
  Machine m(split_sublinks_board());
  const sim::RunResult result = m.run();
  ASSERT_EQ(result.outcome, sim::Outcome::Completed);
  ASSERT_EQ(m.node_number(1), 1);
  EXPECT_TRUE(m.unexpected().empty());
  for (const sim::Event& e : result.events) {
    EXPECT_EQ(e.severity, static_cast<uint32_t>(SEV_INFO)) << std::hex << e.code;
  }

  // Selection: X 13, Y 6, chain 9 (0375h AND 7FFFh). Sublinks: 13 with 6 is not a pair, so X
  // steps to 12 (no partner), then 11, which accepts 6. Mixing: X at 11 and Y at 6 sit on both
  // sides of index 6, so both are cut to 7Fh: X 6, Y 6; the second sublink pass finds them equal.
  // The chain keeps 9. Width codes: 16 bits = 1, 8 bits = 0.
  expect_link("X", processor_end(m, 0, 0), processor_end(m, 1, 0), 1, 1, 6);
  expect_link("Y", processor_end(m, 0, 4), processor_end(m, 1, 4), 0, 1, 6);
  expect_link("chain", processor_end(m, 0, 1), device_end(m, "sb", 0), 0, 1, 9);

  // Neither sublink pair was ganged, and only the chain link runs above index 6.
  for (int position : {0, 1}) {
    for (int link : {0, 4}) {
      SCOPED_TRACE("position " + std::to_string(position) + " link " + std::to_string(link));
      EXPECT_EQ(m.reg(position, F0, static_cast<uint16_t>(0x170 + 4 * link)) & 0x9, 0u);
      EXPECT_EQ(m.reg(position, F0, static_cast<uint16_t>(0x130 + 4 * link)) & 1, 0u);
    }
  }
  EXPECT_EQ(m.reg(0, F0, 0x134) & 1, 1u);      // node 0 link 1: retry
  EXPECT_EQ(m.reg(0, F0, 0x174) & 0x9, 0x8u);  // Gen3, not ganged
  const int retry = m.device_capability_offset("sb", 0, "retry");
  const int gen3 = m.device_capability_offset("sb", 0, "gen3");
  EXPECT_EQ(m.device_reg("sb", 0, static_cast<uint16_t>(retry + 4)) & 1, 1u);
  EXPECT_EQ(m.device_reg("sb", 0, static_cast<uint16_t>(gen3 + 0x10)) & (1 << 3), 1u << 3);
}

}  // namespace
