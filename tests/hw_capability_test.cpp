// The capability walk: one capability per call, every way it can end, and the bounded search.
#include <gtest/gtest.h>

#include <memory>

#include "hw/capability.h"
#include "sim/board_builder.h"
#include "sim/machine.h"

namespace {

using htfabric::CAPABILITY_NONE;
using sim::BoardBuilder;
using sim::Device;
using sim::Machine;

constexpr uint32_t FUNCTION = 0x10u << 20;  // bus 10h, device 0, function 0

// One device on a chain behind node 0 link 2, reachable at bus 10h.
std::unique_ptr<Machine> chain_of(const Device& d) {
  auto m = std::make_unique<Machine>(BoardBuilder().processors(1).chain(0, 2, "sb", {d}).build());
  m->set_reg(0, 1, 0xE0, 0x1F100203);
  m->set_reg(0, 0, 0xD4, 0x10u << 8);
  return m;
}

// The cursors of successive next_capability calls from the start, up to and including NONE.
std::vector<uint32_t> walk(Machine& m, uint32_t start, int calls) {
  std::vector<uint32_t> seen;
  m.call([&] {
    uint32_t cursor = start;
    for (int i = 0; i < calls; ++i) {
      htfabric::next_capability(&cursor);
      seen.push_back(cursor);
      if (cursor == CAPABILITY_NONE) break;
    }
  });
  return seen;
}

TEST(HwCapability, VisitsTheListInOrder) {
  Device d;
  d.capabilities = {"retry", "gen3"};
  auto mp = chain_of(d);
  Machine& m = *mp;
  EXPECT_EQ(walk(m, FUNCTION, 8), (std::vector<uint32_t>{FUNCTION + 0x40, FUNCTION + 0x60,
                                                         FUNCTION + 0x70, CAPABILITY_NONE}));
}

TEST(HwCapability, EndsOfTheWalk) {
  struct Row {
    const char* name;
    std::vector<std::string> faults;
    int pointer;  // register 34h as set afterwards; -1 leaves it at 40h
    uint32_t start;
    std::vector<uint32_t> expected;
  };
  const std::vector<Row> rows = {
      {"no device answers", {}, -1, FUNCTION | (5u << 15), {CAPABILITY_NONE}},
      {"status bit 20 clear", {"no-cap-list"}, -1, FUNCTION, {CAPABILITY_NONE}},
      {"pointer 00h", {}, 0x00, FUNCTION, {CAPABILITY_NONE}},
      {"pointer 3Eh is not a multiple of 4", {}, 0x3E, FUNCTION, {CAPABILITY_NONE}},
      {"pointer 3Ch is inside the header", {}, 0x3C, FUNCTION, {CAPABILITY_NONE}},
      {"pointer 40h", {}, 0x40, FUNCTION, {FUNCTION + 0x40, CAPABILITY_NONE}},
      {"a capability pointing at itself",
       {"cap-self-loop"},
       -1,
       FUNCTION,
       {FUNCTION + 0x40, CAPABILITY_NONE}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Device d;
    d.faults = row.faults;
    auto mp = chain_of(d);
    Machine& m = *mp;
    if (row.pointer >= 0) m.set_device_reg("sb", 0, 0x34, static_cast<uint32_t>(row.pointer));
    EXPECT_EQ(walk(m, row.start, 8), row.expected);
  }
}

TEST(HwCapability, EndedCursorStaysEndedWithoutAccess) {
  auto mp = chain_of(Device{});
  Machine& m = *mp;
  EXPECT_EQ(walk(m, CAPABILITY_NONE, 1), (std::vector<uint32_t>{CAPABILITY_NONE}));
  EXPECT_EQ(m.config_access_count(), 0u);
}

TEST(HwCapability, FindGivesUpOnALongerCycle) {
  Device d;
  d.capabilities = {"msi", "pm"};
  d.faults = {"cap-loop"};  // slave -> msi -> pm -> slave ...
  auto mp = chain_of(d);
  Machine& m = *mp;
  uint32_t found = 0, slave = 0;
  m.call([&] {
    found = htfabric::find_capability(FUNCTION, 0xF80000FF, 0xD0000008);  // Gen3: not there
  });
  EXPECT_EQ(found, CAPABILITY_NONE);
  // 48 steps of at most four reads: identifier, status, pointer, header.
  EXPECT_LE(m.config_access_count(), 48u * 4u);
  m.call([&] { slave = htfabric::find_capability(FUNCTION, 0xE00000FF, 0x00000008); });
  EXPECT_EQ(slave, FUNCTION + 0x40);
}

}  // namespace
