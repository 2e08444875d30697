// Inputs the module has a defined behaviour for can be written in a board and run: a platform
// topology graph that breaks the format runs with a warning and the report names it as passed
// over; what no machine can hold stays an error.
#include <gtest/gtest.h>

#include <string>

#include "tool_runner.h"

namespace cli_test {
namespace {

std::string chain_board(size_t devices) {
  std::string list;
  for (size_t i = 0; i < devices; ++i) list += i ? ", {}" : "{}";
  return "{ \"processors\": [{ \"links\": [{ \"link\": 1, \"chain\": \"sb\" }] }],\n"
         "  \"chains\": { \"sb\": { \"devices\": [" +
         list + "] } } }\n";
}

// Two graphs are given for a board of two processors: graph 0 breaks the format, graph 1 is
// usable. The run must go on to graph 1, and graph 1 keeps its number although the one before it
// was dropped.
TEST(CliBoardInput, AGraphTheModulePassesOverRunsWithAWarningAndTheReportSaysWhy) {
  ScratchDir dir;
  dir.write("board.json",
            "{ \"processors\": [{}, {}],\n"
            "  \"coherent_links\": [{ \"ends\": [[0, 0], [1, 0]] }],\n"
            "  \"platform\": { \"topologies\": [\n"
            "    [\"06FF 0411 0222\", \"0000 01FF 0000\", \"0000 0011 01FF\"],\n"
            "    [\"02FF 0011\", \"0000 01FF\"] ] } }\n");
  // The path names the row, but the column goes further, to the entry inside the string. Row 1
  // opens its quote at column 24, so its text starts at 25, and entry 2 comes ten characters
  // later, after "0000 01FF ", at 35.
  const std::string warning =
      "board.json:4:35: warning: /platform/topologies/0/1: entry (1, 2) does not link nodes 1 and "
      "2, but entry (2, 1) does: the links are not symmetric; the module passes over this graph "
      "(1 more entry breaks the format)\n";
  // A warning leaves the status at 0 and the "ok" on standard output; only standard error shows
  // it.
  const ToolResult validate = run_tool({"validate", "board.json"}, dir);
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.out, "board.json: ok\n");
  EXPECT_EQ(validate.err, warning);

  const ToolResult text = run_tool({"run", "board.json"}, dir);
  EXPECT_EQ(text.status, 0) << text.err;
  // Loading the board for a run gives the same warning, byte for byte, as validate does.
  EXPECT_EQ(text.err, warning);
  EXPECT_NE(
      text.out.find("Topology: platform graph 1, 2 nodes\n"
                    "  every fabric node plays the graph node of its own number\n"
                    "  platform graph 0 passed over: entry (1, 2) does not link nodes 1 and 2, "
                    "but entry (2, 1) does: the links are not symmetric\n"),
      std::string::npos)
      << text.out;

  // The JSON reason is the bare sentence, without the file position or the count of further
  // entries that the warning carries. The match includes the indentation, so a change of JSON
  // layout shows up here too.
  const ToolResult json = run_tool({"run", "--format", "json", "board.json"}, dir);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"passed_over\": [\n      {\n        \"graph\": 0,\n        \"reason\": "
                          "\"entry (1, 2) does not link nodes 1 and 2, but entry (2, 1) does: the "
                          "links are not symmetric\"\n      }\n    ]"),
            std::string::npos)
      << json.out;

  // verify runs it too; the board says nothing against a warning.
  EXPECT_EQ(run_tool({"verify", "board.json"}, dir).status, 0);
}

// Tests both sides of the limit: 65 devices load, and 66 are refused at the device list rather
// than at the device that is one too many.
TEST(CliBoardInput, AChainLongerThanTheModuleCanReachIsRefused) {
  ScratchDir dir;
  dir.write("reachable.json", chain_board(65));
  dir.write("too-long.json", chain_board(66));
  const ToolResult ok = run_tool({"validate", "reachable.json"}, dir);
  EXPECT_EQ(ok.status, 0) << ok.err;
  const ToolResult r = run_tool({"validate", "too-long.json"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "too-long.json:2:34: error: /chains/sb/devices: a chain holds at most 65 devices, the "
            "most the module can reach (it records 64 links and finds no room for the next "
            "device); this one lists 66\n");
}

TEST(CliBoardInput, AGraphWhoseNodeCountNoByteHoldsIsRefused) {
  ScratchDir dir;
  std::string row;
  // Builds 256 rows of 256 entries. The graph stays square, so the row count is its only fault at
  // this stage, and 256 is the first count above 255, the largest a byte holds.
  for (int i = 0; i < 256; ++i) row += i ? " 0000" : "0000";
  std::string rows;
  for (int i = 0; i < 256; ++i) rows += (i ? ", \"" : "\"") + row + "\"";
  dir.write("board.json",
            "{ \"processors\": [{}], \"platform\": { \"topologies\": [[" + rows + "]] } }\n");
  const ToolResult r = run_tool({"validate", "board.json"}, dir);
  EXPECT_EQ(r.status, 2);
  // Column 52 is the inner bracket, where graph 0 opens; the outer one at 51 opens the list of
  // graphs. Comparing the whole stream also shows that no complaint about single entries follows.
  EXPECT_EQ(r.err,
            "board.json:1:52: error: /platform/topologies/0: a topology graph's node count is one "
            "byte: it has at most 255 rows, this one has 256\n");
}

}  // namespace
}  // namespace cli_test
