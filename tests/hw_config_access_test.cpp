// Configuration access through the port pair: the CF8h value, the extended-register switch around
// each access, the flag-protecting field writes, link block addresses and the small bit helpers.
#include <gtest/gtest.h>

#include "hw/bits.h"
#include "hw/config_access.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::AccessKind;
using sim::BoardBuilder;
using sim::Family;
using sim::Machine;

// An address packs the bus in bits 27:20, device in 19:15, function in 14:12 and register in 11:0.
// The CF8h value sets bit 31, moves bus, device and function down by four bits and keeps register
// bits 7:0 in place. For C3190h that is 80000000h + 01000000h + C300h + 90h = 8100C390h.
TEST(HwConfigAccess, Cf8Values) {
  struct Row {
    const char* name;
    uint32_t address;
    uint32_t cf8;
  };
  const std::vector<Row> rows = {
      {"F3:190h of node 0 (register bits 11:8 in 27:24)", 0xC3190, 0x8100C390},
      {"F3:E8h of node 2", 0xD30E8, 0x8000D3E8},
      {"bus 80h device 3 function 0 register 44h", 0x8018044, 0x80801844},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(htfabric::cf8_value(row.address), row.cf8);
  }
}

// The kinds of the accesses of the last call, in order.
std::vector<AccessKind> kinds(const Machine& m) {
  std::vector<AccessKind> k;
  for (const sim::Access& a : m.trace()) k.push_back(a.kind);
  return k;
}

TEST(HwConfigAccess, ExtendedAccessIsSwitchedAroundEachAccessWhenCpuidOffersIt) {
  Machine m(BoardBuilder(Family::F10h).processors(1).build());
  uint32_t v = 0;
  m.call([&] {
    htfabric::config_read(0xC3190, &v);
    htfabric::config_write(0xC3190, &v);
  });
  using K = AccessKind;
  const std::vector<K> one = {K::Cpuid, K::MsrRead, K::MsrWrite, K::ConfigRead, K::MsrWrite};
  std::vector<K> expected = one;
  expected.insert(expected.end(), one.begin(), one.end());
  // Entry 8 is the fourth step of the second group (5 + 3), the only one where the write differs
  // from the read. CPUID and the MSR read appear again because nothing is remembered between
  // accesses.
  expected[8] = K::ConfigWrite;
  // This must stop the test on a mismatch, since the checks below index the trace by position.
  ASSERT_EQ(kinds(m), expected);
  const auto& t = m.trace();
  EXPECT_EQ(t[2].value, 1ull << 46) << "bit 46 set, the rest as read";
  EXPECT_TRUE(t[3].extended);
  EXPECT_EQ(t[4].value, 0u) << "the value read before is put back";
  EXPECT_EQ(m.msr(0xC001001F), 0u);
}

TEST(HwConfigAccess, WithoutCpuidSupportOnlyThePortsAreUsed) {
  sim::Board b = BoardBuilder(Family::F10h).processors(1).build();
  b.extended_config = false;
  Machine m(b);
  // A marker at F3:90h makes the aliasing visible: without the extended switch, register bits 11:8
  // are lost and 190h becomes 90h.
  m.set_reg(0, 3, 0x090, 0x90909090);
  uint32_t v = 0;
  m.call([&] { htfabric::config_read(0xC3190, &v); });
  EXPECT_EQ(kinds(m), (std::vector<AccessKind>{AccessKind::Cpuid, AccessKind::ConfigRead}));
  EXPECT_EQ(v, 0x90909090u) << "F3:190h is out of reach: the access lands on F3:90h";
}

TEST(HwConfigAccess, MalformedAddressHaltsBeforeAnyPortAccess) {
  Machine m(BoardBuilder().processors(1).build());
  uint32_t v = 0;
  // The address breaks the format twice: bit 28 lies above the bus field, and register 002h is not
  // a multiple of 4. The halt entry must carry the address that caused it.
  EXPECT_EQ(m.call([&] { htfabric::config_read(0x10000002, &v); }), sim::Outcome::Halted);
  EXPECT_EQ(m.config_access_count(), 0u);
  EXPECT_EQ(m.trace().back().kind, AccessKind::Halt);
  EXPECT_EQ(m.trace().back().address, 0x10000002u);
}

// The value the last configuration write of the call carried.
uint32_t last_write(const Machine& m) {
  for (auto it = m.trace().rbegin(); it != m.trace().rend(); ++it) {
    if (it->kind == AccessKind::ConfigWrite) return static_cast<uint32_t>(it->value);
  }
  // A call without any configuration write yields a marker that matches no expected value, so the
  // comparison fails.
  return 0xDEADBEEF;
}

TEST(HwConfigAccess, FieldWritesThatProtectErrorFlags) {
  struct Row {
    const char* name;
    void (*write)(htfabric::ConfigAddress, uint8_t, uint8_t, const uint32_t*);
    uint32_t before;
    uint8_t high, low;
    uint32_t value;
    uint32_t written;
  };
  const std::vector<Row> rows = {
      // Bit 4 written as 1 clears the failure flag; the CRC flags 9:8 go out as 0.
      {"keep_crc, bit 4", htfabric::write_field_keep_crc, 0x00000310, 4, 4, 1, 0x00000010},
      // Bits 14:12 go out as 0 whatever the field.
      {"keep_errors, bits 11:8", htfabric::write_field_keep_errors, 0x007F7300, 11, 8, 5,
       0x007F0500},
      {"plain write keeps every other bit", htfabric::write_field, 0x00000310, 31, 24, 0x11,
       0x11000310},
  };
  // In the keep_errors row, 007F7300h loses bits 14:12 to become 007F0300h, and putting 5 in bits
  // 11:8 gives 007F0500h. The plain write sends the flags of 310h back as it read them, which on a
  // real link register would clear those that are cleared by writing 1.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(BoardBuilder().processors(1).build());
    m.set_reg(0, 1, 0x40, row.before);  // a plain register
    m.call([&] { row.write(0xC1040, row.high, row.low, &row.value); });
    // The value sent is checked rather than the register, because the rule concerns what goes out
    // on the write.
    EXPECT_EQ(last_write(m), row.written);
  }
}

TEST(HwConfigAccess, ReadField) {
  Machine m(BoardBuilder().processors(1).build());
  m.set_reg(0, 1, 0x40, 0x80000010);
  // bit5 starts at 1 so that the expected 0 must come from the read. The 31:0 field is the edge
  // case for the mask, as shifting a 32-bit value by 32 is undefined.
  uint32_t whole = 0, bit4 = 0, bit5 = 1;
  m.call([&] {
    htfabric::read_field(0xC1040, 31, 0, &whole);
    htfabric::read_field(0xC1040, 4, 4, &bit4);
    htfabric::read_field(0xC1040, 5, 5, &bit5);
  });
  EXPECT_EQ(whole, 0x80000010u);
  EXPECT_EQ(bit4, 1u);
  EXPECT_EQ(bit5, 0u);
}

TEST(HwConfigAccess, LinkBlockAddress) {
  // Links 4 to 7 use function 4 and repeat the offsets of links 0 to 3, 80h plus 20h per link.
  // Node 2 link 5 is therefore D0000h + 4000h + 80h + 20h = D40A0h.
  EXPECT_EQ(htfabric::link_block_address(2, 5), 0xD40A0u);
  EXPECT_EQ(htfabric::link_block_address(0, 3), 0xC00E0u);
  EXPECT_EQ(htfabric::link_block_address(1, 0), 0xC8080u);
  EXPECT_EQ(htfabric::node_device(7), 0x1F);
}

TEST(HwBits, HighestSetBit) {
  // Zero has no set bit and needs an answer outside 0 to 31, since 0 already means bit 0.
  EXPECT_EQ(htfabric::highest_set_bit(0), 0xFF);
  EXPECT_EQ(htfabric::highest_set_bit(1), 0);
  EXPECT_EQ(htfabric::highest_set_bit(0x80000000u), 31);
  EXPECT_EQ(htfabric::highest_set_bit(0x00030000u), 17);
}

TEST(HwBits, ByteCopyToALowerAddressWithinTheSameStorage) {
  uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  // Source and destination overlap, so the copy has to run from the lowest byte up. Going down
  // would overwrite bytes 2 and 3 before they were read and leave 5, 6, 5, 6 at the front.
  htfabric::byte_copy(b, b + 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{3, 4, 5, 6, 5, 6}));
  // The value comes before the count, and byte 2 keeping its 5 shows that the fill stops after two
  // bytes.
  htfabric::byte_fill(b, 0xAA, 2);
  EXPECT_EQ(b[1], 0xAA);
  EXPECT_EQ(b[2], 5);
}

}  // namespace
