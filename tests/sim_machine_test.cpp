// The simulated machine's rules that the module depends on: port decoding and the extended
// register switch, write-one-to-clear flags, how processor accesses are routed, board errors.
#include <gtest/gtest.h>

#include "hw/config_access.h"
#include "platform/platform.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using sim::BoardBuilder;
using sim::Claimant;
using sim::Family;
using sim::Machine;

constexpr uint16_t CF8 = 0xCF8;
constexpr uint16_t CFC = 0xCFC;
constexpr uint8_t PROCESSOR_FUNCTIONS = 5;

uint32_t port_read(uint32_t cf8) {
  platform_port_out32(CF8, cf8);
  return platform_port_in32(CFC);
}

void set_extended(bool on) {
  uint32_t v[2];
  platform_msr_read(0xC001001F, v);
  v[1] = on ? (v[1] | (1u << 14)) : (v[1] & ~(1u << 14));
  platform_msr_write(0xC001001F, v);
}

TEST(SimPorts, ExtendedRegisterBitsCountOnlyWhileMsrBit46IsSet) {
  Machine m(BoardBuilder(Family::F10h).processors(1).build());
  m.set_reg(0, 3, 0x090, 0x11111111);
  m.set_reg(0, 3, 0x190, 0x0000000A);
  uint32_t without = 0, with = 0, module = 0;
  m.call([&] {
    without = port_read(0x8100C390);  // F3:190h of node 0
    set_extended(true);
    with = port_read(0x8100C390);
    set_extended(false);
    htfabric::config_read(0xC3190, &module);  // switches the extended access on by itself
  });
  EXPECT_EQ(without, 0x11111111u) << "without bit 46 the access lands on F3:90h";
  EXPECT_EQ(with, 0x0000000Au);
  EXPECT_EQ(module, 0x0000000Au);
  EXPECT_EQ(m.msr(0xC001001F), 0u) << "config_read puts the MSR back";
}

TEST(SimPorts, ConfigurationDisabledReadsAllOnes) {
  Machine m(BoardBuilder().processors(1).build());
  uint32_t v = 0;
  m.call([&] { v = port_read(0x0000C3FC); });
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_FALSE(m.unexpected().empty());
}

TEST(SimPorts, CpuidTellsExtendedConfigurationPerBoard) {
  struct Row {
    const char* name;
    Family family;
    std::optional<bool> extended;
    bool expected;
  };
  const std::vector<Row> rows = {
      {"10h default", Family::F10h, std::nullopt, true},
      {"0Fh default", Family::F0Fh, std::nullopt, false},
      {"10h switched off", Family::F10h, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Board b = BoardBuilder(row.family).processors(1).build();
    b.extended_config = row.extended;
    Machine m(b);
    CpuidResult r{};
    m.call([&] { platform_cpuid(0x80000008, &r); });
    EXPECT_EQ(((r.ecx >> 12) & 0xFF) != 0, row.expected);
  }
}

TEST(SimPorts, BootstrapFlagAndUnexpectedMsrs) {
  sim::Board b = BoardBuilder().processors(1).build();
  b.bootstrap = false;
  Machine m(b);
  uint32_t apic[2] = {0, 0};
  uint32_t other[2] = {0, 0};
  m.call([&] {
    platform_msr_read(0x1B, apic);
    platform_msr_read(0xC0010050, other);
  });
  EXPECT_EQ(apic[0] & 0x100u, 0u);
  ASSERT_EQ(m.unexpected().size(), 1u);
}

TEST(SimRegisters, LinkFailureFlagsClearByWritingOne) {
  struct Row {
    const char* name;
    std::string fault;
    uint32_t write;
    uint32_t expected;  // +04h bits 9:8 and 4 after the write
  };
  // Reset values: fail-once/-stuck set bit 4 (10h); crc:2 sets bits 9:8 = 10b and bit 4 (210h).
  const std::vector<Row> rows = {
      {"fail-once, write 0 leaves it", "fail-once", 0x000, 0x010},
      {"fail-once, write 1 clears it", "fail-once", 0x010, 0x000},
      {"fail-stuck stays", "fail-stuck", 0x010, 0x010},
      {"crc flags clear separately", "crc:2", 0x200, 0x010},
      {"crc and failure clear together", "crc:2", 0x210, 0x000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(BoardBuilder().processors(2).link(0, 0, 1, 0).fault(0, 0, row.fault).build());
    m.call([&] { htfabric::config_write(0xC0084, &row.write); });
    EXPECT_EQ(m.reg(0, 0, 0x84) & 0x310u, row.expected);
  }
}

TEST(SimRegisters, ResetValuesFromTheBoard) {
  sim::Board b = BoardBuilder(Family::F10h).processors(1).build();
  b.processors[0].cores = 4;
  b.processors[0].capacity = 2;
  b.processors[0].disabled_cores = 0x4;
  Machine m(b);
  EXPECT_EQ(m.reg(0, 0, 0x40), 0x00040201u);
  EXPECT_EQ(m.reg(0, 0, 0x6C), 1u);
  EXPECT_EQ(m.reg(0, 3, 0xFC), 0x00100F42u);  // family 10h, model 4, stepping 2
  EXPECT_EQ(m.reg(0, 3, 0xE8), 0x00023000u);  // cores 4 -> 3 in 13:12, capacity 2 -> 2 in 18:16
  EXPECT_EQ(m.reg(0, 3, 0x190), 0x4u);
  EXPECT_EQ(m.reg(0, 3, 0xD4), 0xEu);

  Machine f(BoardBuilder(Family::F0Fh).processors(1).build());
  EXPECT_EQ(f.reg(0, 0, 0x40), 0x00010101u);
  EXPECT_EQ(f.reg(0, 3, 0xE8) & 0x6u, 0x6u);  // capacity 8 is field value 3 in bits 2:1
}

// Three processors in a row: position 0 link 0 - position 1 link 1, position 1 link 0 -
// position 2 link 2.
sim::Board row_of_three() {
  return BoardBuilder().processors(3).link(0, 0, 1, 1).link(1, 0, 2, 2).build();
}

void route(Machine& m, int position, uint8_t node, uint8_t destination, int link) {
  // Request route only: bit 0 is the node itself, bit l + 1 link l.
  m.set_reg(position, 0, static_cast<uint16_t>(0x40 + 4 * destination),
            link < 0 ? 1u : (1u << (link + 1)));
  m.set_reg(position, 0, 0x60, node);
  m.set_reg(position, 0, 0x6C, 0);  // routing enabled
}

TEST(SimRouting, RequestsFollowTheRoutingTablesHopByHop) {
  Machine m(row_of_three());
  route(m, 0, 0, 2, 0);
  route(m, 1, 1, 2, 0);
  route(m, 2, 2, 2, -1);
  uint32_t id = 0;
  m.call([&] { htfabric::config_read(0xD0060, &id); });  // F0:60h of node 2
  EXPECT_EQ(id, 2u);
  ASSERT_FALSE(m.trace().empty());
  const sim::Access& a = m.trace()[m.trace().size() - 2];  // before the MSR restore
  EXPECT_EQ(a.claimed_by.type, Claimant::Type::Processor);
  EXPECT_EQ(a.claimed_by.position, 2);
}

TEST(SimRouting, MasterAborts) {
  struct Row {
    const char* name;
    void (*breakage)(Machine&);
  };
  const std::vector<Row> rows = {
      {"no route bit", [](Machine& m) { m.set_reg(1, 0, 0x48, 0); }},
      {"unwired link", [](Machine& m) { m.set_reg(1, 0, 0x48, 1u << 4); }},
      {"transmitter off", [](Machine& m) { m.set_reg(2, 0, 0xC4, m.reg(2, 0, 0xC4) | 0x80); }},
      {"routing loop", [](Machine& m) { m.set_reg(1, 0, 0x48, 1u << 2); }},  // back to position 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(row_of_three());
    route(m, 0, 0, 2, 0);
    route(m, 1, 1, 2, 0);
    route(m, 2, 2, 2, -1);
    row.breakage(m);
    uint32_t v = 0;
    const uint32_t write = 5;
    m.call([&] {
      htfabric::config_write(0xD0060, &write);
      htfabric::config_read(0xD0060, &v);
    });
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(m.reg(2, 0, 0x60), 2u) << "an aborted write is dropped";
  }
}

TEST(SimRouting, UnroutedProcessorTakesTheAccessAndLearnsTheLinkBack) {
  Machine m(BoardBuilder().processors(2).link(0, 1, 1, 6).build());
  m.set_reg(0, 0, 0x6C, 1u | (1u << 2));  // routing disabled, default link 1
  uint32_t v = 0, own = 0;
  m.call([&] {
    htfabric::config_read(0xC8000, &v);    // node 1: not node 0's number, out of link 1
    htfabric::config_read(0xC3000, &own);  // node 0 answers for itself
  });
  EXPECT_EQ(v, m.reg(1, 0, 0));
  EXPECT_EQ(m.reg(1, 0, 0x6C), 1u | (2u << 2) | (1u << 8)) << "default link 6 = 1 << 2 | 10b";
  EXPECT_EQ(m.trace()[m.trace().size() - 2].claimed_by.position, 0);
}

// A processor whose northbridge does not answer: however an access reaches it, a read of
// any of its functions is a master abort and a write is lost, while its neighbour answers as usual.
TEST(SimRouting, ProcessorThatDoesNotAnswerReadsAllOnesAndDropsWrites) {
  BoardBuilder b;
  b.processors(2).link(0, 0, 1, 0);  // node 1 is reached out of node 0's default link 0
  b.at(1).answers = false;
  Machine m(b.build());
  // One register per function that does not reset to all ones on a processor that answers.
  const uint16_t regs[PROCESSOR_FUNCTIONS] = {0x40, 0xE0, 0x00, 0xFC, 0x00};
  for (uint8_t f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
    SCOPED_TRACE("function " + std::to_string(f));
    const uint32_t absent = htfabric::config_address(0, 0x19, f, regs[f]);
    const uint32_t present = htfabric::config_address(0, 0x18, f, regs[f]);
    const uint32_t write = 0x5A5A5A5Au;
    uint32_t from_absent = 0, from_present = 0;
    m.call([&] {
      htfabric::config_write(absent, &write);
      htfabric::config_read(absent, &from_absent);
      htfabric::config_read(present, &from_present);
    });
    EXPECT_EQ(from_absent, 0xFFFFFFFFu);
    EXPECT_FALSE(m.was_written(1, f, regs[f])) << "the write is dropped";
    EXPECT_EQ(m.reg(1, f, regs[f]), m.reset_reg(1, f, regs[f]));
    EXPECT_EQ(from_present, m.reg(0, f, regs[f])) << "position 0 still answers";
    EXPECT_NE(from_present, 0xFFFFFFFFu);
    for (const sim::Access& a : m.trace()) {
      if (a.kind == sim::AccessKind::ConfigRead && a.address == absent) {
        EXPECT_EQ(a.claimed_by.type, Claimant::Type::None) << "traced as a master abort";
      }
    }
  }
}

// The machine the boot example meets: the only processor answers no configuration access. The
// module still runs on it, finds no family in F3:FCh and gives up at once.
TEST(SimRun, LoneProcessorThatDoesNotAnswerEndsWithOneIncompatibleNode) {
  BoardBuilder b;
  b.processors(1);
  b.at(0).answers = false;
  Machine m(b.build());
  ASSERT_EQ(m.run().outcome, sim::Outcome::Completed);
  ASSERT_EQ(m.events().size(), 1u);
  EXPECT_EQ(m.events()[0].severity, uint32_t{SEV_ERROR});
  EXPECT_EQ(m.events()[0].code, uint32_t{EV_INCOMPATIBLE_NODE});
  EXPECT_EQ(m.events()[0].record, (std::vector<uint8_t>{4, 0, 0xFF, 0}));  // node 0 itself
  for (uint8_t f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
    for (uint16_t r = 0; r < 0x1000; r += 4) {
      ASSERT_FALSE(m.was_written(0, f, r)) << "F" << unsigned{f} << ":" << std::hex << r;
    }
  }
  EXPECT_TRUE(m.unexpected().empty());
}

TEST(SimRun, HaltEndsTheCallWithTheAddress) {
  Machine m(BoardBuilder().processors(1).build());
  uint32_t v = 0;
  const sim::Outcome o = m.call([&] { htfabric::config_read(0xFFFFFFFF, &v); });
  EXPECT_EQ(o, sim::Outcome::Halted);
  ASSERT_FALSE(m.trace().empty());
  EXPECT_EQ(m.trace().back().kind, sim::AccessKind::Halt);
  EXPECT_EQ(m.trace().back().address, 0xFFFFFFFFu);
}

TEST(SimBoard, ErrorsNameTheProblem) {
  struct Row {
    const char* name;
    sim::Board board;
    const char* expected;
  };
  sim::Board missing_chain = BoardBuilder().processors(1).build();
  missing_chain.processors[0].links.push_back(sim::ProcessorLink{2, {}, {}, {}, {}, "nowhere"});
  sim::Board cap4 = BoardBuilder(Family::F0Fh).processors(1).build();
  cap4.processors[0].capacity = 4;
  const std::vector<Row> rows = {
      {"missing processor", BoardBuilder().processors(1).link(0, 0, 3, 0).build(),
       "no processor at position 3"},
      {"end used twice", BoardBuilder().processors(3).link(0, 0, 1, 0).link(0, 0, 2, 0).build(),
       "already used"},
      {"missing chain", missing_chain, "no chain named 'nowhere'"},
      {"capacity 4 on 0Fh", cap4, "cannot be encoded"},
      {"link beyond the family", BoardBuilder(Family::F0Fh).processors(2).link(0, 3, 1, 0).build(),
       "links 0 to 2"},
      {"unknown fault", BoardBuilder().processors(1).fault(0, 1, "flaky").build(),
       "unknown fault 'flaky'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      Machine m(row.board);
      ADD_FAILURE() << "no BoardError";
    } catch (const sim::BoardError& e) {
      EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
