// Width code conversions and the frequency mask a family 10h clock figure allows.
#include <gtest/gtest.h>

#include <vector>

#include "family/frequency_limits.h"
#include "family/operations.h"

namespace {

using htfabric::decode_width;
using htfabric::encode_width;

TEST(LinkWidth, CodesAndWidthsConvertBothWays) {
  struct Row {
    const char* name;
    uint8_t code, width;
  };
  const std::vector<Row> rows = {
      {"8 bits", 0, 8}, {"16 bits", 1, 16}, {"2 bits", 4, 2}, {"4 bits", 5, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_width(row.code, nullptr), row.width);
    EXPECT_EQ(encode_width(row.width, nullptr), row.code);
  }
}

TEST(LinkWidth, UnknownValuesPassUnchanged) {
  EXPECT_EQ(decode_width(3, nullptr), 3);
  EXPECT_EQ(decode_width(7, nullptr), 7);
  EXPECT_EQ(encode_width(32, nullptr), 32);
  EXPECT_EQ(encode_width(6, nullptr), 6);
  for (int code : {0, 1, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(encode_width(decode_width(static_cast<uint8_t>(code), nullptr), nullptr), code);
  }
  // Code 2 decodes to the number 2, which encodes as the 2-bit width code.
  EXPECT_EQ(encode_width(decode_width(2, nullptr), nullptr), 4);
}

TEST(LinkWidth, ClockFigureMasks) {
  struct Row {
    const char* name;
    uint8_t figure;
    uint16_t mask;
  };
  // From 6 to 26 the mask holds the indices of at most figure x 100 MHz: bits 0 to (r >> 1) + 1.
  const std::vector<Row> rows = {
      {"26: every defined index", 26, 0x7FFF},   {"27: every defined index", 27, 0x7FFF},
      {"40: every defined index", 40, 0x7FFF},   {"20: up to 2000 MHz (index 11)", 20, 0x0FFF},
      {"6: up to 600 MHz (index 4)", 6, 0x001F}, {"5: base only", 5, 0x0001},
      {"4: three slowest", 4, 0x0007},           {"0: base only", 0, 0x0001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(htfabric::clock_figure_frequency_mask(row.figure), row.mask);
  }
}

}  // namespace
