/*
 * Checks that register bits 11:8 move to bits 27:24 of the CF8h value.
 */
#include <gtest/gtest.h>

#include "hw/config_access.h"

TEST(ConfigAddress, Cf8ValuesOfTheRegisterExamples) {
  EXPECT_EQ(htfabric::cf8_value(0xC3190), 0x8100C390u);
  EXPECT_EQ(htfabric::cf8_value(0xD30E8), 0x8000D3E8u);
}
