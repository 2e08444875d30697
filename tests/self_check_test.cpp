// fabric_init_checked: the same bring-up as fabric_init, access for access, then a check that
// only reads. On a sound board it adds reads and nothing else; a write that did not take is found
// by reading it back, and named byte by byte in its event.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board_wiring.h"
#include "cli/board_file.h"
#include "cli/event_catalogue.h"
#include "core/htfabric.h"
#include "sim/machine.h"

namespace {

using sim::AccessKind;

void run_checked(const PlatformConfig* config) {
  fabric_init_checked(config);
}

struct EntryRun {
  sim::RunResult result;
  std::vector<sim::Access> config_accesses;  // reads and writes of configuration registers
};

EntryRun run(const sim::Board& board, bool checked, std::optional<sim::AccessFault> fault = {}) {
  sim::Machine m(board, sim::MachineOptions{true, fault});
  EntryRun r;
  r.result = checked ? m.run({}, run_checked) : m.run();
  for (const sim::Access& a : m.trace()) {
    if (a.kind == AccessKind::ConfigRead || a.kind == AccessKind::ConfigWrite) {
      r.config_accesses.push_back(a);
    }
  }
  return r;
}

std::string describe(const sim::Event& e) {
  return htfabric::cli::event_name(e.code) + " (" +
         htfabric::cli::decode_event_record(e.code, e.record) + ")";
}

std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(HTFABRIC_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every example board, sound or faulted: the checked entry makes the plain entry's accesses first,
// raises the plain entry's events, and on a fabric the plain entry left as it meant to, nothing
// more.
TEST(SelfCheck, AddsNoEventToAnyExampleBoard) {
  for (const std::string& path : example_files()) {
    SCOPED_TRACE(std::filesystem::path(path).filename().string());
    const htfabric::cli::LoadResult loaded = htfabric::cli::load_board_file(path);
    ASSERT_TRUE(loaded.board.has_value());
    const EntryRun plain = run(loaded.board->board, false);
    const EntryRun checked = run(loaded.board->board, true);
    EXPECT_EQ(checked.result.outcome, plain.result.outcome);
    ASSERT_GE(checked.config_accesses.size(), plain.config_accesses.size());
    for (size_t i = 0; i < plain.config_accesses.size(); ++i) {
      const sim::Access& a = plain.config_accesses[i];
      const sim::Access& b = checked.config_accesses[i];
      ASSERT_TRUE(a.kind == b.kind && a.address == b.address && a.value == b.value)
          << "configuration access " << i << " differs";
    }
    for (size_t i = plain.config_accesses.size(); i < checked.config_accesses.size(); ++i) {
      ASSERT_EQ(checked.config_accesses[i].kind, AccessKind::ConfigRead) << "the check writes";
    }
    std::vector<std::string> plain_events;
    std::vector<std::string> checked_events;
    for (const sim::Event& e : plain.result.events) plain_events.push_back(describe(e));
    for (const sim::Event& e : checked.result.events) checked_events.push_back(describe(e));
    EXPECT_EQ(checked_events, plain_events);
  }
}

// A two-node fabric with a chain of two devices behind node 0, numbered from bus 1 so that its
// secondary bus is not the reset value: every kind of register the check reads back is written in
// its run, and each write changes what the register held.
sim::Board pair_with_chain() {
  using board_wiring::device;
  board_wiring::Wiring wiring(sim::Family::F10h, 2);
  wiring.join(0, 1).chain(0, "sb", {device(1), device(1)});
  wiring.builder.platform().bus_first = 1;
  return wiring.builder.build();
}

constexpr uint32_t register_of(uint32_t address) {
  return address & 0xFFF;
}
constexpr uint32_t function_of(uint32_t address) {
  return (address >> 12) & 7;
}
constexpr uint32_t device_of(uint32_t address) {
  return (address >> 15) & 0x1F;
}
constexpr bool is_processor(uint32_t address) {
  return (address >> 20) == 0 && device_of(address) >= 0x18;
}

// Drops the last write the clean run makes to a register that `wanted` picks; the check must
// report that register with the byte the run meant to leave there.
TEST(SelfCheck, FindsEveryKindOfDroppedWrite) {
  const sim::Board board = pair_with_chain();
  const EntryRun clean = run(board, true);
  ASSERT_TRUE(clean.result.events.end() ==
              std::find_if(clean.result.events.begin(), clean.result.events.end(),
                           [](const sim::Event& e) { return e.severity <= SEV_WARNING; }));

  struct Case {
    const char* name;
    std::function<bool(uint32_t address)> wanted;
  };
  const auto node_register = [](int node, int function, uint32_t reg) {
    return [=](uint32_t a) {
      return is_processor(a) && device_of(a) == 0x18u + node &&
             function_of(a) == uint32_t(function) && register_of(a) == reg;
    };
  };
  const auto device_register = [](uint32_t offset_from_slave) {
    // The slave capability is the first one, at 40h.
    return
        [=](uint32_t a) { return !is_processor(a) && register_of(a) == 0x40 + offset_from_slave; };
  };
  const Case cases[] = {
      {"routing-table entry of node 1 toward node 0", node_register(1, 0, 0x40)},
      {"routing-table entry of node 0 toward node 1", node_register(0, 0, 0x44)},
      {"node count and cores of node 1", node_register(1, 0, 0x60)},
      {"configuration map 0 of node 1", node_register(1, 1, 0xE0)},
      {"secondary bus of node 0's chain link", node_register(0, 0, 0xA0 + 0x14)},
      {"width of node 1's coherent link", node_register(1, 0, 0x84)},
      {"frequency of node 0's coherent link", node_register(0, 0, 0x88)},
      {"width of a device's upstream link", device_register(0x04)},
      {"frequency of a device's upstream link", device_register(0x0C)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<size_t> last;
    for (size_t i = 0; i < clean.config_accesses.size(); ++i) {
      const sim::Access& a = clean.config_accesses[i];
      if (a.kind == AccessKind::ConfigWrite && c.wanted(a.address)) last = i;
    }
    ASSERT_TRUE(last.has_value()) << "the clean run writes no such register";
    const sim::Access& write = clean.config_accesses[*last];
    const EntryRun faulted =
        run(board, true, sim::AccessFault{sim::AccessFault::Kind::DropWrite, *last});

    // The reported byte is one of the register's four, and holds what the write meant.
    bool found = false;
    for (const sim::Event& e : faulted.result.events) {
      const bool node_event = e.code == EV_CHECK_NODE_REGISTER;
      const bool device_event = e.code == EV_CHECK_DEVICE_REGISTER;
      if (!node_event && !device_event) continue;
      EXPECT_EQ(e.severity, static_cast<uint32_t>(SEV_ERROR));
      const uint8_t reg = e.record[node_event ? 3 : 4];
      const uint8_t expected = e.record[node_event ? 4 : 5];
      const uint8_t read = e.record[node_event ? 5 : 6];
      const uint32_t lane = reg - register_of(write.address);
      if (lane > 3) continue;
      if (node_event && (e.record[1] != device_of(write.address) - 0x18 ||
                         e.record[2] != function_of(write.address))) {
        continue;
      }
      if (device_event && (e.record[1] != 0 || e.record[3] > 1)) continue;
      EXPECT_EQ(expected, static_cast<uint8_t>(write.value >> (8 * lane))) << describe(e);
      EXPECT_NE(read, expected) << describe(e);
      found = true;
    }
    EXPECT_TRUE(found) << "no event names the register";
  }
}

// A processor register that reads all ones once, while its node answers: the checked entry reads
// it again, takes the second value and names the register in a warning; the run then writes what
// the clean run writes. One case for each kind of register the bring-up reads that way: a plain
// read (node identity, routing control, link type) and the read of a read-modify-write (a link's
// control).
TEST(SelfCheck, ReadsAProcessorRegisterThatGaveAllOnesAgain) {
  const sim::Board board = pair_with_chain();
  const EntryRun clean = run(board, true);
  const auto writes = [](const EntryRun& r) {
    std::vector<std::pair<uint32_t, uint64_t>> w;
    for (const sim::Access& a : r.config_accesses) {
      if (a.kind == AccessKind::ConfigWrite) w.emplace_back(a.address, a.value);
    }
    return w;
  };
  struct Case {
    const char* name;
    int node;
    uint32_t function, reg;
  };
  const Case cases[] = {
      {"node identity of node 1", 1, 0, 0x60},
      {"routing control of node 0", 0, 0, 0x6C},
      {"link type of node 0's link 0", 0, 0, 0x98},
      {"control of node 1's link 0", 1, 0, 0x84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<size_t> first;
    for (size_t i = 0; i < clean.config_accesses.size() && !first; ++i) {
      const sim::Access& a = clean.config_accesses[i];
      if (a.kind == AccessKind::ConfigRead && is_processor(a.address) &&
          device_of(a.address) == 0x18u + c.node && function_of(a.address) == c.function &&
          register_of(a.address) == c.reg) {
        first = i;
      }
    }
    ASSERT_TRUE(first.has_value()) << "the clean run reads no such register";
    const EntryRun faulted =
        run(board, true, sim::AccessFault{sim::AccessFault::Kind::ReadAllOnes, *first});
    std::vector<std::string> added;
    for (const sim::Event& e : faulted.result.events) {
      if (std::none_of(
              clean.result.events.begin(), clean.result.events.end(),
              [&](const sim::Event& x) { return x.code == e.code && x.record == e.record; })) {
        added.push_back(describe(e));
      }
    }
    const std::vector<uint8_t> record{
        5, static_cast<uint8_t>(c.node), static_cast<uint8_t>(c.function),
        static_cast<uint8_t>(c.reg >> 8), static_cast<uint8_t>(c.reg)};
    const sim::Event reread{SEV_WARNING, EV_REGISTER_REREAD, record};
    EXPECT_EQ(added, std::vector<std::string>{describe(reread)});
    EXPECT_EQ(writes(faulted), writes(clean));

    // fabric_init takes the value as read.
    const EntryRun plain =
        run(board, false, sim::AccessFault{sim::AccessFault::Kind::ReadAllOnes, *first});
    for (const sim::Event& e : plain.result.events) EXPECT_NE(e.code, EV_REGISTER_REREAD);
  }
}

// A chain device whose identifier reads all ones once is taken for the end of the chain and left
// at UnitID 0: the checked entry finds it answering there. Faulting the same read under
// fabric_init raises nothing.
TEST(SelfCheck, FindsADeviceTheChainPhaseDidNotReach) {
  const sim::Board board = pair_with_chain();
  const EntryRun clean = run(board, true);
  std::optional<size_t> first;
  for (size_t i = 0; i < clean.config_accesses.size() && !first; ++i) {
    const sim::Access& a = clean.config_accesses[i];
    if (a.kind == AccessKind::ConfigRead && !is_processor(a.address) && device_of(a.address) == 0 &&
        register_of(a.address) == 0) {
      first = i;
    }
  }
  ASSERT_TRUE(first.has_value()) << "the clean run reads no identifier at UnitID 0";
  const sim::AccessFault fault{sim::AccessFault::Kind::ReadAllOnes, *first};
  const EntryRun checked = run(board, true, fault);
  std::vector<std::string> found;
  for (const sim::Event& e : checked.result.events) {
    if (e.code == EV_CHECK_UNNUMBERED_DEVICE) found.push_back(describe(e));
  }
  const sim::Event expected{SEV_ERROR, EV_CHECK_UNNUMBERED_DEVICE, {3, 0, 1}};
  EXPECT_EQ(found, std::vector<std::string>{describe(expected)});

  const EntryRun plain = run(board, false, fault);
  for (const sim::Event& e : plain.result.events) EXPECT_NE(e.code >> 12, 5u) << describe(e);
}

}  // namespace
