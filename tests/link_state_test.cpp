// Link type and link state operations on one simulated processor: the two type tests, failure
// detection and its reports, stopping a link, and the southbridge link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coherent_support.h"
#include "family/family_ops.h"
#include "family/operations.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using namespace htfabric;
using coherent_test::event_codes;
using sim::Family;

// Link register block of link l: F0:(80h + 20h*l) for 0 to 3, F4:(80h + 20h*(l - 4)) for 4 to 7.
uint8_t block_function(uint8_t link) {
  return link < 4 ? 0 : 4;
}
// Masking with 3 lets links 4 to 7 reuse the offsets of links 0 to 3, told apart only by the
// function. Link 5 at offset 18h gives 80h + 20h + 18h = B8h, in function 4.
uint16_t block_register(uint8_t link, uint16_t offset) {
  return static_cast<uint16_t>(0x80 + 0x20 * (link & 3) + offset);
}

TEST(LinkType, OnlyCode3IsCoherentAndOnly7NonCoherent) {
  struct Row {
    uint32_t code;
    bool coherent, noncoherent;
  };
  // Codes 13h and 17h share their low three bits with 3 and 7 but also have bit 4 set, so a type
  // test that looked at the low bits alone would fail here.
  const std::vector<Row> rows = {{3, true, false},     {7, false, true},     {1, false, false},
                                 {0x11, false, false}, {0x13, false, false}, {0x17, false, false},
                                 {0, false, false}};
  // One link from each half, so that both register functions, 0 and 4, are read.
  for (uint8_t link : {uint8_t{0}, uint8_t{5}}) {
    for (const auto& row : rows) {
      SCOPED_TRACE("link " + std::to_string(link) + " code " + std::to_string(row.code));
      sim::BoardBuilder b(Family::F10h);
      b.processors(1);
      b.end(0, link);
      sim::Machine m(b.build());
      m.set_reg(0, block_function(link), block_register(link, 0x18), row.code);
      // 0xEE is neither 0 nor 1, so a result that is never assigned cannot pass as an answer.
      uint8_t coherent = 0xEE, noncoherent = 0xEE;
      m.call([&] {
        coherent = is_coherent_link(0, link, &family_10h_template);
        noncoherent = is_noncoherent_link(0, link, &family_10h_template);
      });
      EXPECT_EQ(coherent, row.coherent ? 1 : 0);
      EXPECT_EQ(noncoherent, row.noncoherent ? 1 : 0);
    }
  }
}

TEST(LinkFailure, ClearedFlagsAreReportedOnceAndStuckOrStoppedLinksAreNotUsed) {
  struct Row {
    std::string name;
    std::vector<std::string> faults;
    // A record holds its own length, the node, the link and, for a CRC event, the flags: CRC
    // errors 10b on this link give 4, 0, 2, 2.
    std::vector<sim::Event> events;  // node 0, link 2
    uint8_t do_not_use;              // 0, or 1 + the CRC flags: discovery reports the end with them
  };
  // For a link that must not be used the result carries the CRC flags in place of an event: flags
  // 11b on a stopped link give 1 + 3 = 4 and an empty event list. On a usable link the result is 0
  // and the errors arrive as events.
  const std::vector<Row> rows = {
      {"clean link", {}, {}, 0},
      {"failure flag that clears", {"fail-once"}, {{3, EV_LINK_FAILURE, {3, 0, 2}}}, 0},
      {"CRC errors 10b with a flag that clears",
       {"crc:2"},
       {{3, EV_LINK_CRC_ERROR, {4, 0, 2, 2}}},
       0},
      {"failure flag that stays set", {"fail-stuck"}, {}, 1},
      {"CRC errors 01b with a flag that stays set", {"crc:1", "fail-stuck"}, {}, 2},
      {"CRC errors 11b on a stopped link", {"crc:3", "tx-off"}, {}, 4},
      {"end of chain", {"end-of-chain"}, {}, 1},
      {"transmitter off", {"tx-off"}, {}, 1},
      {"flag that clears on a stopped link", {"fail-once", "end-of-chain"}, {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(Family::F10h);
    b.processors(1);
    b.end(0, 2).faults = row.faults;
    sim::Machine m(b.build());
    FabricState state{};
    state.config = m.platform_config();
    uint8_t result = 0xEE;
    m.call([&] { result = check_link_failure(0, 2, &state, &family_10h_template); });
    EXPECT_EQ(result, row.do_not_use);
    // This must be fatal, because the loop below indexes the recorded events by the expected
    // count.
    ASSERT_EQ(m.events().size(), row.events.size());
    for (size_t i = 0; i < row.events.size(); ++i) {
      EXPECT_EQ(m.events()[i].severity, row.events[i].severity);
      EXPECT_EQ(m.events()[i].code, row.events[i].code);
      EXPECT_EQ(m.events()[i].record, row.events[i].record);
    }
  }
}

TEST(LinkFailure, FlagSetBetweenTheTwoReadsIsReportedAndTheLinkNotUsed) {
  // Accesses of check_link_failure: 0 reads the CRC flags, 1 the flag, 2 and 3 write it back,
  // 4 reads it again, 5 reads the stop bits. Access 4 reading all ones stands for a flag that was
  // set in between.
  sim::MachineOptions options;
  // The index counts accesses from 0, so it hits the second read of the flag only while
  // check_link_failure keeps the order listed above. The access sequence compared at the end of
  // the test guards that.
  options.fault = sim::AccessFault{sim::AccessFault::Kind::ReadAllOnes, 4};
  sim::BoardBuilder b(Family::F10h);
  b.processors(1);
  b.end(0, 2);
  sim::Machine m(b.build(), options);
  FabricState state{};
  state.config = m.platform_config();
  uint8_t result = 0xEE;
  m.call([&] { result = check_link_failure(0, 2, &state, &family_10h_template); });
  // The result is 1 and not 4: the CRC flags were taken by access 0, so the all-ones value of
  // access 4 adds none to it.
  EXPECT_EQ(result, 1);
  ASSERT_EQ(event_codes(m.events()), std::vector<uint32_t>{EV_LINK_FAILURE});
  EXPECT_EQ(m.events()[0].record, (std::vector<uint8_t>{3, 0, 2}));
  std::vector<sim::AccessKind> config_accesses;
  for (const auto& a : m.trace()) {
    if (a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite)
      config_accesses.push_back(a.kind);
  }
  const auto R = sim::AccessKind::ConfigRead, W = sim::AccessKind::ConfigWrite;
  EXPECT_EQ(config_accesses, (std::vector<sim::AccessKind>{R, R, R, W, R, R}));
}

TEST(LinkFailure, CrcFlagsSurviveTheWriteBackAndNoHookChangesNothingElse) {
  // Without the hook only the event list may differ; the result and the register contents are
  // checked alike in both passes.
  for (bool hook : {true, false}) {
    SCOPED_TRACE(hook ? "with notify_event" : "without notify_event");
    sim::BoardBuilder b(Family::F10h);
    b.processors(1);
    b.fault(0, 1, "crc:3");
    b.platform().notify_event = hook;
    sim::Machine m(b.build());
    FabricState state{};
    state.config = m.platform_config();
    uint8_t result = 0xEE;
    m.call([&] { result = check_link_failure(0, 1, &state, &family_10h_template); });
    // CRC errors alone do not rule a link out, so the result is 0 and not 1 + 3.
    EXPECT_EQ(result, 0);
    const uint32_t control = m.reg(0, 0, block_register(1, 0x04));
    EXPECT_EQ(control & (1u << 4), 0u);  // the failure flag was cleared
    EXPECT_EQ((control >> 8) & 3u, 3u);  // the CRC flags were written as 0 and stay
    EXPECT_EQ(event_codes(m.events()),
              hook ? std::vector<uint32_t>{EV_LINK_CRC_ERROR} : std::vector<uint32_t>{});
  }
}

TEST(StopLink, Family0FhSetsEndOfChainAndTransmitterOffKeepingCrcFlags) {
  sim::BoardBuilder b(Family::F0Fh);
  b.processors(1);
  b.fault(0, 1, "crc:1");
  sim::Machine m(b.build());
  m.call([&] { family_0fh_template.stop_link(0, 1, &family_0fh_template); });
  const uint32_t control = m.reg(0, 0, block_register(1, 0x04));
  // Bits 6 and 7 are the two stop bits, read here as one field, so 3 means that both are set.
  EXPECT_EQ((control >> 6) & 3u, 3u);
  // Writing a 1 clears a CRC flag, so stop_link must write these bits as 0. Writing back the value
  // it read would lose the 01b set up above.
  EXPECT_EQ((control >> 8) & 3u, 1u);
}

TEST(StopLink, Family10hMakesNoAccess) {
  sim::Machine m(sim::BoardBuilder(Family::F10h).processors(1).build());
  // The count is compared with this snapshot and not with 0, so accesses made before the call do
  // not matter.
  const uint64_t before = m.config_access_count();
  m.call([&] { family_10h_template.stop_link(0, 1, &family_10h_template); });
  EXPECT_EQ(m.config_access_count(), before);
}

TEST(SouthbridgeLink, ReadFromNodeZerosBits10To8) {
  // As 000b, 010b and 101b these links show each of the three bits both set and clear, so a field
  // that is too narrow or wrongly shifted gives a wrong link.
  for (uint8_t link : {uint8_t{0}, uint8_t{2}, uint8_t{5}}) {
    SCOPED_TRACE(link);
    sim::BoardBuilder b(Family::F10h);
    b.processors(1);
    b.at(0).southbridge_link = link;
    sim::Machine m(b.build());
    uint8_t found = 0xEE;
    m.call([&] { found = read_southbridge_link(&family_10h_template); });
    EXPECT_EQ(found, link);
  }
}

}  // namespace
