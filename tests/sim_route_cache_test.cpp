// The machine's memory of where an access for each node number ends up must never change a run:
// with and without it, every access is claimed by the same processor or device with the same
// value, the same events are raised and every processor register ends the same, on boards with
// link faults and with any one access faulted.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "hw/config_access.h"
#include "sim/machine.h"

namespace {

sim::Board example(const std::string& name) {
  const auto loaded =
      htfabric::cli::load_board_file(std::string(HTFABRIC_EXAMPLES_DIR) + "/" + name + ".json");
  if (!loaded.board) throw std::runtime_error("example board " + name + " does not load");
  return loaded.board->board;
}

using sim::Access;
using sim::AccessFault;
using sim::Machine;
using sim::MachineOptions;

bool same_access(const Access& a, const Access& b) {
  return a.kind == b.kind && a.address == b.address && a.value == b.value &&
         a.claimed_by.type == b.claimed_by.type && a.claimed_by.position == b.claimed_by.position &&
         a.claimed_by.chain == b.claimed_by.chain && a.claimed_by.device == b.claimed_by.device;
}

// Runs the board with and without the cache and compares the two runs; returns the number of
// configuration accesses.
uint64_t expect_same_runs(const sim::Board& board, MachineOptions options) {
  options.route_cache = true;
  Machine cached(board, options);
  options.route_cache = false;
  Machine walked(board, options);
  const sim::RunResult a = cached.run();
  const sim::RunResult b = walked.run();
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.halt_address, b.halt_address);
  EXPECT_EQ(a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size() && i < b.events.size(); ++i) {
    EXPECT_EQ(a.events[i].code, b.events[i].code) << "event " << i;
    EXPECT_EQ(a.events[i].record, b.events[i].record) << "event " << i;
  }
  EXPECT_EQ(cached.trace().size(), walked.trace().size());
  for (size_t i = 0; i < cached.trace().size() && i < walked.trace().size(); ++i) {
    if (!same_access(cached.trace()[i], walked.trace()[i])) {
      ADD_FAILURE() << "access " << i << " at " << std::hex << cached.trace()[i].address;
      break;
    }
  }
  for (int p = 0; p < cached.processor_count(); ++p) {
    for (uint8_t f = 0; f < 5; ++f) {
      for (uint16_t r = 0; r < 0x1000; r += 4) {
        if (cached.reg(p, f, r) != walked.reg(p, f, r)) {
          ADD_FAILURE() << "position " << p << " F" << int{f} << ":" << std::hex << r;
          return a.config_accesses;
        }
      }
    }
  }
  return a.config_accesses;
}

void expect_cache_changes_nothing(const sim::Board& board, uint64_t fault_stride) {
  MachineOptions options;
  options.trace = true;
  const uint64_t accesses = expect_same_runs(board, options);
  // Every access in turn (or every stride-th) read as all ones, or its write dropped.
  for (uint64_t index = 0; index < accesses; index += fault_stride) {
    for (auto kind : {AccessFault::Kind::ReadAllOnes, AccessFault::Kind::DropWrite}) {
      SCOPED_TRACE("access " + std::to_string(index) +
                   (kind == AccessFault::Kind::ReadAllOnes ? " read as all ones" : " dropped"));
      options.fault = AccessFault{kind, index};
      expect_same_runs(board, options);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SimRouteCache, ExampleBoardsRunTheSameWithAnyOneAccessFaulted) {
  // One to eight nodes of both families, sublinks run unganged and merged, a failed link.
  expect_cache_changes_nothing(example("10h-single"), 1);
  expect_cache_changes_nothing(example("10h-pair"), 2);
  expect_cache_changes_nothing(example("0Fh-square"), 3);
  expect_cache_changes_nothing(example("10h-unganged-sublinks"), 5);
  expect_cache_changes_nothing(example("10h-regang"), 5);
  expect_cache_changes_nothing(example("fault-failed-link"), 7);
  expect_cache_changes_nothing(example("10h-ladder-8"), 23);
}

TEST(SimRouteCache, LinkFaultsOnTheLadderRunTheSame) {
  // Node 2's link to node 4 carries the fault, so discovery, the routes around it and the later
  // phases all meet it.
  for (const std::string fault :
       {"fail-once", "fail-stuck", "crc:2", "end-of-chain", "tx-off", "type:7", "type:0"}) {
    SCOPED_TRACE(fault);
    sim::Board board = example("10h-ladder-8");
    sim::ProcessorLink end;
    end.link = 2;
    end.faults.push_back(fault);
    board.processors[2].links.push_back(end);
    expect_cache_changes_nothing(board, 97);
  }
}

TEST(SimRouteCache, ARegisterSetByTheDebuggerSteersTheNextAccess) {
  // Node 0 claims device 18h itself; once its routing table is on and entry 0 points out of link 3,
  // which is wired to nothing, the same access aborts.
  Machine m(example("10h-pair"));
  uint32_t before = 0, after = 0;
  m.call([&] { htfabric::config_read(htfabric::config_address(0, 0x18, 0, 0x60), &before); });
  m.set_reg(0, 0, 0x40, 0x00000010);  // entry 0: requests out of link 3 (bit 3 + 1)
  m.set_reg(0, 0, 0x6C, 0);           // routing table in use
  m.call([&] { htfabric::config_read(htfabric::config_address(0, 0x18, 0, 0x60), &after); });
  EXPECT_NE(before, 0xFFFFFFFFu);
  EXPECT_EQ(m.trace().back().claimed_by.type, sim::Claimant::Type::None);
  EXPECT_EQ(after, 0xFFFFFFFFu);
}

}  // namespace
