// The board loader used directly: what it takes of the values the module can be handed (hook
// answers of any byte, manual chain lists of any byte, topology graphs that break the format) and
// how its reading of a graph agrees with the module's own test of it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/board_topology.h"
#include "cli/json_text.h"
#include "coherent/topology.h"

namespace {

using htfabric::cli::graph_breaches;
using htfabric::cli::parse_board_text;

std::vector<uint8_t> bytes_of(const TopologyGraph* g) {
  const size_t n = g[0];
  return std::vector<uint8_t>(g, g + 1 + 2 * n * n);
}

bool module_uses(const std::vector<uint8_t>& g) {
  return htfabric::graph_is_well_formed(g.data()) != 0;
}

// The report names a graph as passed over exactly when the module's own test refuses it: every
// built-in graph, and every one of them with any one byte changed to a handful of values that
// make or break links, routes and broadcast bits.
TEST(BoardLoaderGraphs, BreachesAgreeWithTheModulesTestOfAGraph) {
  const uint8_t values[] = {0x00, 0x01, 0x10, 0x11, 0x22, 0x33, 0x0F, 0xF0, 0xFF, 0x80, 0x07};
  int graphs = 0, passed_over = 0;
  for (const TopologyGraph* const* g = htfabric::builtin_topologies(); *g != nullptr; ++g) {
    const std::vector<uint8_t> original = bytes_of(*g);
    ASSERT_TRUE(graph_breaches(original).empty());
    for (size_t i = 1; i < original.size(); ++i) {
      for (uint8_t v : values) {
        std::vector<uint8_t> changed = original;
        changed[i] = v;
        SCOPED_TRACE("graph " + std::to_string(g - htfabric::builtin_topologies()) + ", byte " +
                     std::to_string(i) + " = " + std::to_string(v));
        const bool breached = !graph_breaches(changed).empty();
        EXPECT_EQ(breached, !module_uses(changed));
        ++graphs;
        passed_over += breached ? 1 : 0;
      }
    }
  }
  // Both kinds were met.
  EXPECT_GT(passed_over, 0);
  EXPECT_LT(passed_over, graphs);
}

std::vector<uint8_t> nine_rows() {
  std::vector<uint8_t> g(1 + 2 * 81, 0x00);
  g[0] = 9;
  return g;
}

TEST(BoardLoaderGraphs, NodeCountsTheModuleCannotMatchAreBreaches) {
  struct Case {
    const char* name;
    std::vector<uint8_t> graph;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no rows", {0}, "the graph has no rows"},
      {"nine rows", nine_rows(), "the graph has 9 rows; a graph has 1 to 8, one per node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto breaches = graph_breaches(c.graph);
    ASSERT_EQ(breaches.size(), 1u);
    EXPECT_FALSE(breaches[0].entry.has_value());
    EXPECT_EQ(breaches[0].message, c.reason);
    EXPECT_FALSE(module_uses(c.graph));
  }
}

// Hook answers are bytes the module takes unchanged: each loads as written.
TEST(BoardLoaderHooks, AnswersOfAnyByteLoadAsWritten) {
  const std::string text = R"({
    "processors": [{ "family": "10h", "links": [{ "link": 1, "chain": "sb" }] }],
    "chains": { "sb": { "devices": [{}] } },
    "platform": {
      "override_device_caps": [{ "node": 0, "link": 1, "depth": 0, "width_in": 32,
                                 "width_out": 255, "freq_caps": "0xFFFF" }],
      "limit_io_link": [{ "node": 0, "link": 1, "depth": 0, "width_down": 0, "width_up": 3,
                          "freq_mask": 65535 }],
      "override_processor_port": [{ "node": 0, "link": 1, "width_in": 32, "width_out": 7,
                                    "freq": 200 }],
      "manual_chain_list": [{ "node": 0, "link": 1,
                              "list": "0x20 0xFF 0xFE 0x3F 0xFF 0xBF 0x7F 0xFF" }]
    }
  })";
  const auto loaded = parse_board_text(text, "b.json");
  ASSERT_TRUE(loaded.board) << loaded.errors.front().format();
  const sim::Platform& p = loaded.board->board.platform;
  EXPECT_EQ(p.override_device_caps->at(0).width_in, 32);
  EXPECT_EQ(p.override_device_caps->at(0).width_out, 255);
  EXPECT_EQ(p.limit_io_link->at(0).width_down, 0);
  EXPECT_EQ(p.limit_io_link->at(0).width_up, 3);
  EXPECT_EQ(p.override_processor_port->at(0).width_in, 32);
  EXPECT_EQ(p.override_processor_port->at(0).freq, 200);
  EXPECT_EQ(p.manual_chain_list->at(0).list,
            (std::vector<uint8_t>{0x20, 0xFF, 0xFE, 0x3F, 0xFF, 0xBF, 0x7F, 0xFF}));
  EXPECT_TRUE(loaded.warnings.empty());
}

// A graph the module passes over loads with one warning at its first breach; its bytes are kept
// so that the module sees the graph as written.
TEST(BoardLoaderGraphs, AGraphThatBreaksTheFormatLoadsWithAWarning) {
  const std::string text =
      "{ \"processors\": [{}],\n"
      "  \"platform\": { \"topologies\": [[], [\"02FF 0010\", \"0000 01FF\"]] } }";
  const auto loaded = parse_board_text(text, "b.json");
  ASSERT_TRUE(loaded.board);
  ASSERT_EQ(loaded.warnings.size(), 2u);
  EXPECT_EQ(loaded.warnings[0].format(),
            "b.json:2:32: warning: /platform/topologies/0: the graph has no rows; the module "
            "passes over this graph");
  EXPECT_EQ(loaded.warnings[1].format(),
            "b.json:2:38: warning: /platform/topologies/1/0: entry (0, 0): broadcast bit 1 names "
            "node 1, which is not linked to node 0; the module passes over this graph (2 more "
            "entries break the format)");
  const auto& graphs = *loaded.board->board.platform.topologies;
  ASSERT_EQ(graphs.size(), 2u);
  EXPECT_EQ(graphs[0], std::vector<uint8_t>{0});
  EXPECT_EQ(graphs[1], (std::vector<uint8_t>{2, 0x02, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x01, 0xFF}));
}

// The reader keeps where every value stands in memory that grows with the text: a long name above
// many values is kept once, not once per value below it (64 KiB above 4,000 values took 256 MiB).
TEST(BoardLoaderText, PositionsUnderALongNameTakeMemoryInProportionToTheText) {
  const std::string name(64 << 10, 'k');
  std::string text = "{\"" + name + "\": [0";
  for (int i = 1; i < 4000; ++i) text += ",0";
  text += "]}";
  const size_t before = mallinfo2().uordblks;
  const htfabric::cli::ParsedJson parsed = htfabric::cli::parse_json_with_comments(text);
  const size_t held = mallinfo2().uordblks - before;
  ASSERT_FALSE(parsed.error);
  EXPECT_LT(held, size_t{4} << 20);
  // Positions are still found through the name, and a message's pointer shows its start only.
  const auto at = parsed.positions.value("/" + name + "/3999");
  EXPECT_EQ(at.column, static_cast<int>(name.size()) + 7 + 2 * 3999);
  EXPECT_EQ(htfabric::cli::shorten_pointer("/" + name + "/3999"),
            "/" + std::string(48, 'k') + ".../3999");
}

}  // namespace
