// `htfabric verify`: one line per board and per failure, status 1 when a board fails, and the
// board's "expect" key for boards that are meant to show a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

TEST(CliVerify, PassesASoundBoardAndFailsOneWhoseTopologyListRoutesWrongly) {
  ScratchDir dir;
  dir.write("line.json", SOUND_LINE_BOARD);
  dir.write("loop.json", LOOPING_LINE_BOARD);

  const ToolResult sound = run_tool({"verify", "line.json"}, dir);
  EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_EQ(sound.out,
            "PASS  line.json (four-node line): completed, 4 nodes, all 6 checks passed\n");

  const ToolResult both = run_tool({"verify", "line.json", "loop.json"}, dir);
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out.find("PASS  line.json"), 0u) << both.out;
  EXPECT_NE(both.out.find("\nFAIL  loop.json (four-node line, looping list): completed, 4 nodes"),
            std::string::npos)
      << both.out;
  EXPECT_NE(
      both.out.find(
          "\n      check requests: request from node 0 to node 3: not arrived after 8 hops\n"),
      std::string::npos);
  EXPECT_NE(both.out.find("\n      check responses: "), std::string::npos);
}

// Every example board, the sound ones and the fault boards with their "expect" keys, passes as a
// user would check them all at once; one PASS line each.
TEST(CliVerify, EveryExampleBoardPasses) {
  ScratchDir dir;
  std::vector<std::string> args{"verify"};
  for (const auto& entry : std::filesystem::directory_iterator(examples_dir())) {
    if (entry.path().extension() == ".json") args.push_back(entry.path().string());
  }
  ASSERT_GT(args.size(), 1u);
  const ToolResult r = run_tool(args, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  size_t passes = 0;
  for (size_t at = r.out.find("PASS  "); at != std::string::npos;
       at = r.out.find("PASS  ", at + 1)) {
    ++passes;
  }
  EXPECT_EQ(passes, args.size() - 1) << r.out;
}

TEST(CliVerify, ABoardPassesWhenItFailsExactlyAsItExpects) {
  ScratchDir dir;
  // The looping board with the failures it is meant to show. The loop also leaves node 3 out of
  // the bus map and its link unprogrammed, so those checks fail with it.
  std::string board = LOOPING_LINE_BOARD;
  const std::string expect =
      R"(, "expect": { "nodes": 4, "failed_checks": ["requests", "responses", "config-maps", "links"] } })";
  board.replace(board.rfind('}'), 1, expect);
  dir.write("loop-expected.json", board);
  const ToolResult r = run_tool({"verify", "loop-expected.json"}, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("PASS  loop-expected.json"), 0u) << r.out;

  // An expectation the run does not meet is a failure, and says which part is not met.
  std::string wrong = SOUND_LINE_BOARD;
  wrong.replace(
      wrong.rfind('}'), 1,
      R"(, "expect": { "outcome": "halted", "events": ["EV_LINK_FAILURE"], "failed_checks": ["chains"] } })");
  dir.write("wrong-expectation.json", wrong);
  const ToolResult w = run_tool({"verify", "wrong-expectation.json"}, dir);
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.out.find("      outcome: expected halted, found completed\n"), std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("      event EV_LINK_FAILURE: expected, never raised\n"), std::string::npos);
  EXPECT_NE(w.out.find("      check chains: expected to fail, passed\n"), std::string::npos);

  // Only verify judges the expectation: run gives the status of the run itself, 1 for the checks
  // the looping board fails as it expects, 0 for the sound board whatever it expects.
  EXPECT_EQ(run_tool({"run", "loop-expected.json"}, dir).status, 1);
  EXPECT_EQ(run_tool({"run", "wrong-expectation.json"}, dir).status, 0);
}

TEST(CliVerify, AnErrorEventTheBoardDoesNotExpectFailsIt) {
  ScratchDir dir;
  // Node 1 is family 0Fh behind a family 10h node 0: discovery stops at it.
  dir.write("mixed.json", R"({
    "processors": [ { "family": "10h" }, { "family": "0Fh" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] } ]
  })");
  const ToolResult r = run_tool({"verify", "mixed.json"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("event EV_INCOMPATIBLE_NODE (ERROR): raised, not expected: node 0, link 0"),
            std::string::npos)
      << r.out;
}

TEST(CliVerify, ABadBoardAmongGoodOnesGivesStatusTwoAndTheOthersStillRun) {
  ScratchDir dir;
  dir.write("line.json", SOUND_LINE_BOARD);
  dir.write("bad.json", "{ \"processors\": [] }");
  const ToolResult r = run_tool({"verify", "bad.json", "line.json"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("ERROR bad.json: not a valid board file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS  line.json"), std::string::npos);
  EXPECT_NE(r.err.find("bad.json:1:17: error: /processors: "), std::string::npos) << r.err;
}

// --format json: one object per board, each on its own line, in the order the boards were named;
// every verifier check with what the board expected of it; the same exit status as the text form.
TEST(CliVerify, JsonFormGivesOneObjectPerBoardWithEachCheck) {
  using nlohmann::json;
  ScratchDir dir;
  dir.write("line.json", SOUND_LINE_BOARD);
  dir.write("loop.json", LOOPING_LINE_BOARD);
  std::string expected_loop = LOOPING_LINE_BOARD;
  expected_loop.replace(
      expected_loop.rfind('}'), 1,
      R"(, "expect": { "failed_checks": ["requests", "responses", "config-maps", "links"] } })");
  dir.write("loop-expected.json", expected_loop);
  dir.write("bad.json", "{ \"processors\": [] }");
  const std::vector<std::string> boards{"line.json", "loop.json", "loop-expected.json", "bad.json"};
  std::vector<std::string> args{"verify", "--format", "json"};
  args.insert(args.end(), boards.begin(), boards.end());
  const ToolResult r = run_tool(args, dir);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("bad.json:1:17: error: /processors: "), std::string::npos) << r.err;

  std::istringstream lines(r.out);
  std::vector<json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  ASSERT_EQ(records.size(), boards.size()) << r.out;
  struct Case {
    const char* result;
    std::vector<std::string> failed_checks, expected_to_fail;
  };
  const std::vector<Case> cases{
      {"pass", {}, {}},
      {"fail", {"requests", "responses", "config-maps", "links"}, {}},
      {"pass",
       {"requests", "responses", "config-maps", "links"},
       {"requests", "responses", "config-maps", "links"}},
      {"error", {}, {}},
  };
  for (size_t i = 0; i < boards.size(); ++i) {
    SCOPED_TRACE(boards[i]);
    const json& rec = records[i];
    EXPECT_EQ(rec["format"], "htfabric-verify");
    EXPECT_EQ(rec["version"], 1);
    EXPECT_EQ(rec["file"], boards[i]);
    EXPECT_EQ(rec["result"], cases[i].result);
    std::vector<std::string> failed, expected_to_fail;
    for (const auto& c : rec["checks"]) {
      if (!c["passed"]) failed.push_back(c["name"]);
      if (c["expected_to_fail"]) expected_to_fail.push_back(c["name"]);
      EXPECT_EQ(c["as_expected"], c["passed"] != c["expected_to_fail"]);
      EXPECT_EQ(c["messages"].empty(), c["passed"].get<bool>()) << c;
    }
    EXPECT_EQ(failed, cases[i].failed_checks);
    EXPECT_EQ(expected_to_fail, cases[i].expected_to_fail);
    EXPECT_EQ(rec["failures"].empty(), rec["result"] != "fail") << rec;
  }
  EXPECT_EQ(records[0]["name"], "four-node line");
  EXPECT_EQ(records[0]["outcome"], "completed");
  EXPECT_EQ(records[0]["nodes"], 4);
  EXPECT_EQ(records[0]["checks"].size(), 6u);
  EXPECT_EQ(records[1]["failures"][0],
            "check requests: request from node 0 to node 3: not arrived after 8 hops");
  EXPECT_EQ(records[3]["error"], "not a valid board file");
  ASSERT_FALSE(records[3]["diagnostics"].empty());
  EXPECT_EQ(records[3]["diagnostics"][0]["pointer"], "/processors");
  EXPECT_EQ(records[3]["diagnostics"][0]["line"], 1);
  EXPECT_TRUE(records[3]["outcome"].is_null());
}

}  // namespace
}  // namespace cli_test
