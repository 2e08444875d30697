// Family 10h traffic distribution: F0:164h of nodes 0 and 1.
#include <gtest/gtest.h>

#include "family/operations.h"
#include "sim/board_builder.h"
#include "tuning_fixture.h"

namespace {

using tuning_test::config_writes;
using tuning_test::Write;

TEST(DistributeTraffic10h, MasksAndControlWordsKeepTheOtherBits) {
  sim::Machine m(sim::BoardBuilder(sim::Family::F10h)
                     .processors(2)
                     .link(0, 0, 1, 0)
                     .link(0, 1, 1, 2)
                     .reg(0, 0, 0x164, 0xA5A5A5A5)
                     .reg(1, 0, 0x164, 0x5A5A5A5A)
                     .build());
  htfabric::FamilyOps ops = htfabric::family_10h_template;

  ASSERT_EQ(m.call([&] { htfabric::distribute_traffic_10h(0x06, 0x05, &ops); }),
            sim::Outcome::Completed);

  // Node 0: bits 23:16 take mask0, then bits 15:0 take 0107h; node 1 the same with mask1 and
  // 0007h. Bits 31:24 keep what they held. F0:164h is an extended register: a write that landed
  // on F0:64h would show here as a wrong register.
  const std::vector<Write> expected = {
      {0, 0, 0x164, 0xA506A5A5},
      {0, 0, 0x164, 0xA5060107},
      {1, 0, 0x164, 0x5A055A5A},
      {1, 0, 0x164, 0x5A050007},
  };
  EXPECT_EQ(config_writes(m), expected);
  EXPECT_EQ(m.reg(0, 0, 0x164), 0xA5060107u);
  EXPECT_EQ(m.reg(1, 0, 0x164), 0x5A050007u);
}

TEST(DistributeTraffic10h, OnlyTheLowEightBitsOfAMaskAreWritten) {
  sim::Machine m(sim::BoardBuilder(sim::Family::F10h).processors(2).link(0, 0, 1, 0).build());
  htfabric::FamilyOps ops = htfabric::family_10h_template;

  ASSERT_EQ(m.call([&] { htfabric::distribute_traffic_10h(0x1C3, 0xFF11, &ops); }),
            sim::Outcome::Completed);

  // C3h and 11h in bits 23:16; the bits above them reach nothing.
  EXPECT_EQ(m.reg(0, 0, 0x164), 0x00C30107u);
  EXPECT_EQ(m.reg(1, 0, 0x164), 0x00110007u);
}

}  // namespace
