// Coherent completion: the node and core totals every node of the final fabric receives, and the
// three passes over the nodes in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coherent_support.h"

namespace {

using namespace htfabric;
using namespace coherent_test;
using sim::Family;

// Each wire is position, link, position, link. Position 0 reaches 1 over link 0 and 2 over link 1,
// with 3 at the far corner, so breadth-first numbering gives nodes the same numbers as positions.
std::vector<Wire> square() {
  return {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 3, 0}, {2, 1, 3, 1}};
}
// Joins every pair of eight positions once, 28 wires. A position's link skips itself: between 2
// and 5, position 2 uses link 4 (5 - 1) and position 5 uses link 2.
std::vector<Wire> mesh8() {
  std::vector<Wire> wires;
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) wires.push_back({a, uint8_t(b - 1), b, uint8_t(a)});
  return wires;
}

// Bits 4 to 6 of F0:60h hold the node total minus one, so eight nodes read as 7.
uint32_t node_count_field(const sim::Machine& m, int p) {
  return (m.reg(p, 0, 0x60) >> 4) & 7u;
}
// Bits 16 to 20 of F0:60h hold the core total minus one; 32 cores give 31, the largest value five
// bits can carry.
uint32_t core_count_field(const sim::Machine& m, int p) {
  return (m.reg(p, 0, 0x60) >> 16) & 0x1Fu;
}
// Bit 15 of F0:68h, the limit that the last pass of completion sets.
uint32_t limited(const sim::Machine& m, int p) {
  return (m.reg(p, 0, 0x68) >> 15) & 1u;
}

TEST(Completion, EveryNodeGetsTheFabricsTotals) {
  struct Row {
    std::string name;
    int processors;
    std::vector<Wire> wires;
    uint8_t cores;
    int masked_position;  // -1: no disabled core
    uint8_t mask;
    uint32_t core_field, node_field;
  };
  const std::vector<Row> rows = {
      // Two cores: total 2, field 1.
      {"one node of two cores", 1, {}, 2, -1, 0, 1, 0},
      // 4 + 4 + 4 + 3 = 15 cores: field 14; four nodes: field 3.
      {"four nodes of four cores, one core disabled", 4, square(), 4, 2, 0x1, 14, 3},
      // 8 * 4 = 32 cores: field 31.
      {"eight nodes of four cores", 8, mesh8(), 4, -1, 0, 31, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardBuilder b(Family::F10h);
    // This assignment replaces the whole board, so the core counts and the disabled-core mask have
    // to be set after it.
    b.board() = wire_board(Family::F10h, row.processors, row.wires);
    for (int p = 0; p < row.processors; ++p) b.at(p).cores = row.cores;
    if (row.masked_position >= 0) b.at(row.masked_position).disabled_cores = row.mask;
    sim::Machine m(b.build());
    Phase phase;
    ASSERT_EQ(phase.run(m), sim::Outcome::Completed);
    // Stops the row here if the fabric is smaller than the board, since the expected totals count
    // every processor.
    ASSERT_EQ(phase.state.last_node, row.processors - 1);
    for (int p = 0; p < row.processors; ++p) {
      SCOPED_TRACE("position " + std::to_string(p));
      EXPECT_EQ(core_count_field(m, p), row.core_field);
      EXPECT_EQ(node_count_field(m, p), row.node_field);
      EXPECT_EQ(limited(m, p), 1u);
    }
  }
}

TEST(Completion, AfterTheFallbackOnlyNodeZeroIsCountedAndWritten) {
  // A line of five has no graph; the fabric falls back to node 0 alone.
  sim::BoardBuilder b(Family::F10h);
  b.board() = wire_board(Family::F10h, 5, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}, {3, 1, 4, 0}});
  for (int p = 0; p < 5; ++p) b.at(p).cores = 4;
  sim::Machine m(b.build());
  Phase phase;
  ASSERT_EQ(phase.run(m), sim::Outcome::Completed);
  // Node 0's four cores alone give 3; counting all five processors would give 20 - 1 = 19.
  EXPECT_EQ(core_count_field(m, 0), 3u);
  EXPECT_EQ(node_count_field(m, 0), 0u);
  EXPECT_EQ(limited(m, 0), 1u);
  for (int p = 1; p < 5; ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_EQ(limited(m, p), 0u);
    EXPECT_EQ(node_count_field(m, p), 0u);
    // A clear limit bit could also result from a write that left it zero, so the trace of writes
    // is checked as well.
    EXPECT_FALSE(m.was_written(p, 0, 0x68));
  }
}

TEST(Completion, CountsAllNodesThenWritesTotalsThenLimits) {
  sim::Machine m(wire_board(Family::F10h, 4, square()));
  Phase phase;
  size_t start = 0;
  ASSERT_EQ(phase.run(m,
                      [&](FabricState* s) {
                        discover_coherent(s);
                        match_topology(s);
                        // The trace length is taken after discovery and matching, so that the loop
                        // below sees only the accesses made by finish_coherent.
                        start = m.trace().size();
                        finish_coherent(s);
                      }),
            sim::Outcome::Completed);
  // Pass of each access of completion: 0 counts cores (F3:E8h, F3:190h), 1 writes totals
  // (F0:60h), 2 sets the limit (F0:68h).
  std::vector<int> passes;
  std::vector<int> positions_of_pass[3];
  for (size_t i = start; i < m.trace().size(); ++i) {
    const sim::Access& a = m.trace()[i];
    if (a.kind != sim::AccessKind::ConfigRead && a.kind != sim::AccessKind::ConfigWrite) continue;
    const int function = address_function(a.address);
    const int reg = address_register(a.address);
    int pass = -1;
    if (function == 3 && (reg == 0xE8 || reg == 0x190)) pass = 0;
    if (function == 0 && reg == 0x60) pass = 1;
    if (function == 0 && reg == 0x68) pass = 2;
    // Completion may touch only the four registers named above; a configuration access to another
    // one ends the test.
    ASSERT_NE(pass, -1) << std::hex << "unexpected access to " << a.address;
    // Only changes of pass are recorded, so a run of equal passes collapses to one element.
    // Finishing node by node instead would give 0, 1, 2, 0, 1, 2 and so on, and fail the
    // comparison.
    if (passes.empty() || passes.back() != pass) passes.push_back(pass);
    // For passes 1 and 2 only writes count, so their lists have one element per write and reads of
    // the same registers do not disturb them.
    if (a.kind == sim::AccessKind::ConfigWrite || pass == 0)
      positions_of_pass[pass].push_back(a.claimed_by.position);
  }
  EXPECT_EQ(passes, (std::vector<int>{0, 1, 2}));
  // Nodes 0 to 3 in turn within each pass (the square numbers positions as nodes here).
  EXPECT_EQ(positions_of_pass[2], (std::vector<int>{0, 1, 2, 3}));
  // Each node appears twice because its node total and its core total are written to F0:60h
  // separately.
  EXPECT_EQ(positions_of_pass[1], (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
}

}  // namespace
