// How the object engine ends a run, on small hand-made images: a return, the halt primitive, an
// endless loop (the instruction budget), a memory fault, a port or an instruction it does not
// serve, an invalid instruction; and what it measures: instructions (exact, also across the
// stepped-over RDMSR) and the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/machine_run.h"
#include "sim/board_builder.h"

namespace {

using htfabric::engine::FirmwareImage;
using htfabric::engine::FirmwareSegment;
using htfabric::engine::ObjectEngine;
using htfabric::engine::ObjectRun;
using htfabric::engine::RefusedSite;
using htfabric::engine::Stop;

constexpr uint32_t CODE = 0x00100000;
constexpr uint64_t SMALL_BUDGET = 10000;

// One code segment at CODE; `starts` are the offsets of its instructions. The halt primitive is the
// last byte (a HLT), the RDMSR and WRMSR sites are wherever the code puts them (or nowhere).
struct TinyImage {
  std::vector<uint8_t> code;
  std::vector<uint32_t> starts;
  std::vector<RefusedSite> refused;
  uint32_t msr_read_site = 0;
  FirmwareSegment segment{};
  FirmwareImage image{};

  TinyImage(std::vector<uint8_t> bytes, std::vector<uint32_t> offsets, uint32_t rdmsr_offset = ~0u)
      : code(std::move(bytes)) {
    code.push_back(0xF4);  // the halt primitive
    for (uint32_t o : offsets) starts.push_back(CODE + o);
    starts.push_back(CODE + static_cast<uint32_t>(code.size()) - 1);
    segment = {
        CODE,  code.data(), static_cast<uint32_t>(code.size()), static_cast<uint32_t>(code.size()),
        false, true};
    image.segments = {&segment, 1};
    image.instruction_starts = starts;
    image.entry = CODE;
    image.halt = CODE + static_cast<uint32_t>(code.size()) - 1;
    image.msr_read_site = rdmsr_offset == ~0u ? 0 : CODE + rdmsr_offset;
    image.msr_write_site = 0;
  }
};

ObjectRun run(const TinyImage& t, uint64_t budget = htfabric::engine::DEFAULT_INSTRUCTION_BUDGET) {
  ObjectEngine engine(t.image, budget);
  sim::Machine machine(sim::BoardBuilder().processors(1).build());
  ObjectRun r;
  htfabric::engine::run_function_on_machine(machine, engine, CODE, {}, &r);
  return r;
}

TEST(ObjectOutcomes, EachEndIsReportedWithWhereItHappened) {
  struct Row {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<uint32_t> starts;
    Stop stop;
    uint32_t eip;
    const char* message_part;
  };
  const std::vector<Row> rows = {
      {"return", {0xC3}, {0}, Stop::Returned, 0, ""},
      {"endless loop", {0xEB, 0xFE}, {0}, Stop::InstructionBudget, CODE, "10000 instructions"},
      // A fault gives the start of the block it happened in, a port its own instruction.
      {"read of address 0",
       {0x90, 0xA1, 0, 0, 0, 0, 0xC3},
       {0, 1, 6},
       Stop::MemoryFault,
       CODE,
       "read of unmapped memory at 00000000h"},
      {"write into the code",
       {0xA3, 0, 0, 0x10, 0, 0xC3},
       {0, 5},
       Stop::MemoryFault,
       CODE,
       "write to read-only memory at 00100000h"},
      {"jump to the stack",
       {0x68, 0, 0, 0x20, 0, 0xC3},
       {0, 5},
       Stop::MemoryFault,
       0x00200000,
       "instruction fetch"},
      {"output to port 80h",
       {0xE6, 0x80, 0xC3},
       {0, 2},
       Stop::UnservedPort,
       CODE,
       "port 00000080h"},
      {"8-bit input from CFCh",
       {0x66, 0xBA, 0xFC, 0x0C, 0xEC, 0xC3},
       {0, 4, 5},
       Stop::UnservedPort,
       CODE + 4,
       "8-bit input"},
      {"invalid opcode", {0x0F, 0x0B}, {0}, Stop::InvalidInstruction, CODE, "invalid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TinyImage t(row.code, row.starts);
    const ObjectRun r = run(t, SMALL_BUDGET);
    EXPECT_EQ(r.stop, row.stop) << r.message;
    if (row.stop == Stop::Returned) continue;
    EXPECT_EQ(r.eip, row.eip) << r.message;
    EXPECT_NE(r.message.find(row.message_part), std::string::npos) << r.message;
  }
}

TEST(ObjectOutcomes, RefusedInstructionStopsBeforeItRuns) {
  TinyImage t({0x90, 0x0F, 0x09, 0xC3}, {0, 1, 3});  // nop; wbinvd; ret
  t.refused = {{CODE + 1, "wbinvd"}};
  t.image.refused = t.refused;
  const ObjectRun r = run(t);
  EXPECT_EQ(r.stop, Stop::UnservedInstruction);
  EXPECT_EQ(r.eip, CODE + 1);
  EXPECT_NE(r.message.find("wbinvd"), std::string::npos) << r.message;
}

// A stub is only handed out for a hook the platform installed; calling another one is a call of
// NULL on the hardware.
TEST(ObjectOutcomes, CallOfAHookNotInstalledIsAFault) {
  constexpr uint32_t FIRST_STUB = 0x000F0000;
  const uint32_t rel = FIRST_STUB - (CODE + 5);
  const TinyImage t({0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                     static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24), 0xC3},
                    {0, 5});
  const ObjectRun r = run(t);
  EXPECT_EQ(r.stop, Stop::MemoryFault);
  EXPECT_NE(r.message.find("did not install"), std::string::npos) << r.message;
}

TEST(ObjectOutcomes, TopologyListsTooLargeForTheEngineAreRefusedBeforeRunning) {
  // Graphs of 255 nodes: 1 + 2 * 255 * 255 bytes each, nine of them more than the 1 MiB area.
  const std::vector<uint8_t> graph(1 + 2 * 255 * 255, 255);
  std::vector<const TopologyGraph*> list(9, graph.data());
  list.push_back(nullptr);
  PlatformConfig config{};
  config.topologies = list.data();
  const TinyImage t({0xC3}, {0});
  ObjectEngine engine(t.image);
  const ObjectRun r = engine.run_fabric_init(&config);
  EXPECT_EQ(r.stop, Stop::PlatformTooLarge);
  EXPECT_EQ(r.instructions, 0u);
}

TEST(ObjectOutcomes, HaltPrimitiveGivesItsArgument) {
  // push 1234ABCDh; call halt
  const TinyImage t({0x68, 0xCD, 0xAB, 0x34, 0x12, 0xE8, 0, 0, 0, 0}, {0, 5});
  const ObjectRun r = run(t);
  EXPECT_EQ(r.stop, Stop::Halted);
  EXPECT_EQ(r.halt_address, 0x1234ABCDu);
  EXPECT_EQ(r.instructions, 2u);  // the primitive's own instructions are not the module's
}

TEST(ObjectOutcomes, InstructionsAreCountedExactly) {
  // mov ecx, 5; l: dec ecx; jnz l; ret  -> 1 + 5 * 2 + 1
  const TinyImage loop({0xB9, 5, 0, 0, 0, 0x49, 0x75, 0xFD, 0xC3}, {0, 5, 6, 8});
  EXPECT_EQ(run(loop).instructions, 12u);
  // mov ecx, 1Bh; rdmsr; mov ebx, eax; ret: the RDMSR is served, stepped over and counted once.
  const TinyImage msr({0xB9, 0x1B, 0, 0, 0, 0x0F, 0x32, 0x89, 0xC3, 0xC3}, {0, 5, 7, 9}, 5);
  const ObjectRun r = run(msr);
  EXPECT_EQ(r.stop, Stop::Returned) << r.message;
  EXPECT_EQ(r.instructions, 4u);
}

TEST(ObjectOutcomes, StackIsTheDeepestWrittenIncludingTheReturnAddress) {
  struct Row {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<uint32_t> starts;
    uint32_t stack;
  };
  const std::vector<Row> rows = {
      {"nothing pushed", {0xC3}, {0}, 4},
      {"two pushes", {0x50, 0x50, 0x58, 0x58, 0xC3}, {0, 1, 2, 3, 4}, 12},
      // sub esp, 100h; mov [esp], al; add esp, 100h; ret: only the written byte counts.
      {"frame written at its bottom",
       {0x81, 0xEC, 0, 1, 0, 0, 0x88, 0x04, 0x24, 0x81, 0xC4, 0, 1, 0, 0, 0xC3},
       {0, 6, 9, 15},
       4 + 0x100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TinyImage t(row.code, row.starts);
    const ObjectRun r = run(t);
    EXPECT_EQ(r.stop, Stop::Returned) << r.message;
    EXPECT_EQ(r.stack_bytes, row.stack);
  }
}

}  // namespace
