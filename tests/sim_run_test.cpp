// Whole runs of the module on the simulated machine, checked by the route verifier: the module and
// the machine must agree on every rule for these fabrics to come out sound.
#include <gtest/gtest.h>

#include <functional>

#include "board_wiring.h"
#include "sim/board_builder.h"
#include "sim/machine.h"
#include "sim/route_verifier.h"

namespace {

using sim::BoardBuilder;
using sim::Device;
using sim::Family;
using sim::Machine;

using board_wiring::device;
using board_wiring::Wiring;

// Reads the fabric from the machine's current registers, so call it right after the run that gave
// r, before any reset. Each verifier message becomes its own failure under its check's name, which
// tells more than the final passed flag.
void expect_sound(const Machine& m, const sim::RunResult& r) {
  EXPECT_EQ(r.outcome, sim::Outcome::Completed);
  const sim::VerifyReport report = sim::verify_fabric(m);
  for (const auto& c : report.checks) {
    for (const auto& msg : c.messages) ADD_FAILURE() << c.name << ": " << msg;
  }
  EXPECT_TRUE(report.passed);
  for (const auto& u : m.unexpected()) ADD_FAILURE() << "unexpected: " << u;
}

int count_events(const sim::RunResult& r, uint32_t code) {
  int n = 0;
  for (const auto& e : r.events) n += e.code == code ? 1 : 0;
  return n;
}

TEST(SimRun, SoundFabrics) {
  struct Row {
    const char* name;
    // Built on demand, so a row's board is made inside its own trace scope.
    std::function<sim::Board()> board;
    int nodes;
  };
  const std::vector<Row> rows = {
      {"one node with a southbridge chain",
       [] {
         return Wiring(Family::F10h, 1).chain(0, "sb", {device(3), device(1)}).builder.build();
       },
       1},
      {"two family 0Fh nodes",
       [] {
         return Wiring(Family::F0Fh, 2).join(0, 1).chain(0, "sb", {device(1)}).builder.build();
       },
       2},
      {"four-node square with chains on two nodes",
       [] {
         // Nodes 0 and 3 share no link, nor do nodes 1 and 2, so their traffic must be forwarded
         // by a neighbour.
         return Wiring(Family::F10h, 4)
             .join(0, 1)
             .join(0, 2)
             .join(1, 3)
             .join(2, 3)
             .chain(0, "sb", {device(2, {"retry", "gen3"}), device(1)})
             .chain(3, "io3", {device(4)})
             .builder.build();
       },
       4},
      {"eight-node ladder",
       [] {
         // Rungs 0-1, 2-3, 4-5, 6-7 between rails 0-2-4-6 and 1-3-5-7; the far chain sits four
         // hops from node 0.
         Wiring w(Family::F10h, 8);
         for (auto [a, b] : std::vector<std::pair<int, int>>{
                  {0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}) {
           w.join(a, b);
         }
         return w.chain(0, "sb", {device(1)})
             .chain(7, "far", {device(2), device(2)})
             .builder.build();
       },
       8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m(row.board());
    const sim::RunResult r = m.run();
    expect_sound(m, r);
    // Node 0 is where the run starts and raises no discovery event, so a single node expects none.
    EXPECT_EQ(count_events(r, EV_NODE_DISCOVERED), row.nodes - 1);
    // Bits 6:4 of F0:60h hold the highest node number, not the count: eight nodes read 7, plus 1.
    EXPECT_EQ(((m.reg(0, 0, 0x60) >> 4) & 7u) + 1, static_cast<uint32_t>(row.nodes));
  }
}

// Numbering starts at 1 and advances by the units of the device before: 1, then 1 + 3 = 4, then 4
// + 1 = 5.
TEST(SimRun, ChainDevicesGetConsecutiveUnitIds) {
  Machine m(
      Wiring(Family::F10h, 1).chain(0, "sb", {device(3), device(1), device(2)}).builder.build());
  expect_sound(m, m.run());
  EXPECT_EQ(m.device_unit_id("sb", 0), 1);
  EXPECT_EQ(m.device_unit_id("sb", 1), 4);
  EXPECT_EQ(m.device_unit_id("sb", 2), 5);
}

TEST(SimRun, RunAgainAfterReset) {
  Machine m(Wiring(Family::F10h, 2).join(0, 1).builder.build());
  const sim::RunResult first = m.run();
  m.reset();
  // Node 1's number from the first run must be gone, or the second would not start from the same
  // state.
  EXPECT_EQ(m.reg(1, 0, 0x60), 0u);
  const sim::RunResult second = m.run();
  EXPECT_EQ(first.config_accesses, second.config_accesses);
  EXPECT_EQ(first.events.size(), second.events.size());
  expect_sound(m, second);
}

}  // namespace
