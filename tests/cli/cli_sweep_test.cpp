// `htfabric sweep`: the outcome table of a small board, the JSON object on the eight-node ladder
// (one run per subset, in subset order), output independent of the number of threads, the run
// limit, bad values, and the exit status that follows the reference run alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

// The eight-node ladder of ten coherent links.
std::string ladder_board() {
  return examples_dir() + "/10h-ladder-8.json";
}

// Two nodes joined by two links, and a platform list holding the node pair alone: one failed link
// still leaves both nodes joined, two leave node 0 with no graph to match.
constexpr const char* PAIR_BOARD = R"json({
  "name": "pair, two links",
  "processors": [ { "family": "10h", "links": [{ "link": 2, "chain": "sb" }] },
                  { "family": "10h" } ],
  "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[0, 1], [1, 1]] } ],
  "chains": { "sb": { "devices": [{ "units": 1 }] } },
  "platform": { "topologies": [ [ "02FF 0011", "0000 01FF" ] ] }
})json";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

uint64_t binomial(int n, int k) {
  uint64_t c = 1;
  for (int i = 0; i < k; ++i) c = c * static_cast<uint64_t>(n - i) / static_cast<uint64_t>(i + 1);
  return c;
}

TEST(CliSweep, TableOfThePairShowsEachSubsetAndTheFallback) {
  ScratchDir dir;
  dir.write("pair.json", PAIR_BOARD);
  const ToolResult r = run_tool({"sweep", "pair.json", "--fail", "2"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Standard error is not a terminal here: no progress bar.
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> expected = {
      "Board: pair, two links  pair.json",
      "Sweep: 2 coherent links, every set of at most 2 failed (fail-stuck at both ends): 4 runs",
      "Links are named by their ends, position:link-position:link; run 0 is the reference.",
      "",
      " run  outcome    nodes  topology                event                  chains  verified  "
      "failed links",
      "   0  completed  2      platform 0              -                      1/1     passed    "
      "none",
      "   1  completed  2      platform 0              -                      1/1     passed    "
      "0:0-1:0",
      "   2  completed  2      platform 0              -                      1/1     passed    "
      "0:1-1:1",
      "   3  completed  1      fallback: node 0 alone  EV_TOPOLOGY_UNMATCHED  1/1     passed    "
      "0:0-1:0 0:1-1:1",
      "",
      "Summary: 4 runs; 4 verified, 0 failed verification; 3 kept all 2 nodes; 1 fell back to "
      "node 0; 0 halted",
  };
  EXPECT_EQ(lines_of(r.out), expected) << r.out;
}

// The summary counts a run as keeping the fabric whole only when every processor of the board is a
// node of it. A reference run that fell back to node 0 alone is no measure: the pair whose list
// holds the single-node graph alone falls back as it is, and with its link dead node 0 alone is a
// match; neither run kept both nodes.
TEST(CliSweep, SummaryCountsWholeFabricsAgainstTheBoardEvenWhenTheReferenceFellBack) {
  ScratchDir dir;
  dir.write("unmatched.json", R"json({
    "processors": [ { "family": "10h" }, { "family": "10h" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] } ],
    "platform": { "topologies": [ [ "00FF" ] ] }
  })json");
  dir.write("single.json", R"json({ "processors": [ { "family": "10h" } ] })json");
  const struct {
    const char* board;
    const char* sweep_line;
    const char* summary;
    int whole;
  } cases[] = {
      {"unmatched.json",
       "Sweep: 1 coherent link, every set of at most 1 failed (fail-stuck at both ends): 2 runs",
       "Summary: 2 runs; 2 verified, 0 failed verification; 0 kept all 2 nodes; 1 fell back to "
       "node 0; 0 halted",
       0},
      {"single.json",
       "Sweep: 0 coherent links, every set of at most 0 failed (fail-stuck at both ends): 1 run",
       "Summary: 1 run; 1 verified, 0 failed verification; 1 kept its 1 node; 0 fell back to node "
       "0; 0 halted",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    const ToolResult text = run_tool({"sweep", c.board}, dir);
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = lines_of(text.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.sweep_line);
    EXPECT_EQ(lines.back(), c.summary);
    const ToolResult j = run_tool({"sweep", c.board, "--format", "json"}, dir);
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(json::parse(j.out)["summary"]["all_nodes"], c.whole);
  }
}

TEST(CliSweep, LadderJsonHoldsOneRunPerSubsetInSubsetOrder) {
  ScratchDir dir;
  for (int fail : {0, 1, 2, 10, 11}) {
    SCOPED_TRACE("--fail " + std::to_string(fail));
    const ToolResult r = run_tool(
        {"sweep", ladder_board(), "--fail", std::to_string(fail), "--format", "json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["format"], "htfabric-sweep");
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["board"]["name"], "family 10h, eight-node ladder");
    ASSERT_EQ(j["coherent_links"].size(), 10u);
    EXPECT_EQ(j["coherent_links"][3], json::parse(R"({"index": 3, "ends": [[2, 1], [3, 1]]})"));
    const int top = std::min(fail, 10);
    EXPECT_EQ(j["max_failed"], top);
    uint64_t runs = 0;
    for (int k = 0; k <= top; ++k) runs += binomial(10, k);
    ASSERT_EQ(j["runs"].size(), runs);
    EXPECT_EQ(j["summary"]["runs"], runs);

    // By size, then lexicographically by link index; every index named with its ends.
    std::vector<int> previous;
    for (size_t i = 0; i < j["runs"].size(); ++i) {
      const json& run = j["runs"][i];
      ASSERT_EQ(run["run"], i);
      std::vector<int> failed;
      for (const json& l : run["failed_links"]) {
        failed.push_back(l["index"]);
        EXPECT_EQ(l["ends"], j["coherent_links"][l["index"].get<size_t>()]["ends"]);
      }
      if (i > 0) {
        EXPECT_TRUE(failed.size() > previous.size() ||
                    (failed.size() == previous.size() && failed > previous))
            << "run " << i;
      }
      for (size_t k = 1; k < failed.size(); ++k) EXPECT_LT(failed[k - 1], failed[k]);
      previous = failed;
      for (const char* key : {"outcome", "nodes", "nodes_discovered", "topology", "event", "events",
                              "chains_reached", "verified", "failed_checks"}) {
        EXPECT_TRUE(run.contains(key)) << "run " << i << " lacks " << key;
      }
    }

    const json& reference = j["runs"][0];
    EXPECT_EQ(reference["failed_links"], json::array());
    EXPECT_EQ(reference["outcome"], "completed");
    EXPECT_EQ(reference["nodes"], 8);
    EXPECT_EQ(reference["topology"]["graph"], 15);
    EXPECT_EQ(reference["topology"]["shape"], "ladder");
    EXPECT_EQ(reference["event"], nullptr);
    EXPECT_EQ(reference["chains_reached"], json::parse(R"(["io7", "sb"])"));
    EXPECT_EQ(reference["verified"], true);
    if (top >= 1) {
      // A ladder without one of its links is no graph of the built-in list (a link dead at one
      // end only would still be found from the other): discovery numbers all eight nodes and the
      // module falls back to node 0 alone.
      for (size_t i = 1; i <= 10; ++i) {
        const json& run = j["runs"][i];
        EXPECT_EQ(run["nodes"], 1) << i;
        EXPECT_EQ(run["nodes_discovered"], 8) << i;
        EXPECT_EQ(run["topology"]["fallback"], true) << i;
        EXPECT_EQ(run["event"], "EV_TOPOLOGY_UNMATCHED") << i;
        EXPECT_EQ(run["verified"], true) << i;
      }
    }
    if (top == 10) {
      // Every link dead: node 0 alone, which the single-node graph matches; node 7's chain is
      // out of reach.
      const json& last = j["runs"].back();
      EXPECT_EQ(last["failed_links"].size(), 10u);
      EXPECT_EQ(last["nodes"], 1);
      EXPECT_EQ(last["topology"]["graph"], 0);
      EXPECT_EQ(last["chains_reached"], json::parse(R"(["sb"])"));
    }
  }
}

// The lean run of the sweep against `htfabric run` (the full view) of the board with the same links
// dead at both ends, written out as a board file.
TEST(CliSweep, EachRunAgreesWithRunningTheBoardWithThoseLinksDead) {
  ScratchDir dir;
  const ToolResult r = run_tool({"sweep", ladder_board(), "--fail", "10", "--format", "json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const json sweep = json::parse(r.out);
  std::ifstream in(ladder_board());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const json ladder = json::parse(text, nullptr, true, /*ignore_comments=*/true);

  const std::vector<std::vector<int>> subsets = {
      {}, {0}, {4, 5}, {0, 3, 7}, {1, 2, 8}, {9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const auto& subset : subsets) {
    json board = ladder;
    for (int index : subset) {
      for (const json& end : ladder["coherent_links"][static_cast<size_t>(index)]["ends"]) {
        json& links = board["processors"][end[0].get<size_t>()]["links"];
        links.push_back({{"link", end[1]}, {"fault", "fail-stuck"}});
      }
    }
    dir.write("dead.json", board.dump());
    const ToolResult full = run_tool({"run", "dead.json", "--format", "json"}, dir);
    const json report = json::parse(full.out);

    const json* run = nullptr;
    for (const json& candidate : sweep["runs"]) {
      std::vector<int> failed;
      for (const json& l : candidate["failed_links"]) failed.push_back(l["index"]);
      if (failed == subset) run = &candidate;
    }
    ASSERT_NE(run, nullptr);
    SCOPED_TRACE("run " + std::to_string((*run)["run"].get<int>()));
    EXPECT_EQ((*run)["outcome"], report["outcome"]);
    EXPECT_EQ((*run)["nodes"], report["node_count"]);
    EXPECT_EQ((*run)["topology"]["matched"], report["topology"]["matched"]);
    EXPECT_EQ((*run)["topology"].value("graph", json()), report["topology"].value("graph", json()));
    EXPECT_EQ((*run)["verified"], report["verify"]["passed"]);
    std::set<std::string> mapped;
    for (const json& c : report["chains"]) {
      if (c["mapped"] == true) mapped.insert(c["name"].get<std::string>());
    }
    EXPECT_EQ((*run)["chains_reached"].get<std::set<std::string>>(), mapped);
  }
}

// Every example sweeps with one link failed: one run per link plus the reference, whose outcome
// and status are those `htfabric run` gives the board.
TEST(CliSweep, EveryExampleSweepsWithItsReferenceRunAsRunSeesIt) {
  ScratchDir dir;
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples_dir())) {
    if (entry.path().extension() != ".json") continue;
    ++examples;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const ToolResult sweep = run_tool({"sweep", path, "--format", "json"}, dir);
    const ToolResult run = run_tool({"run", path, "--format", "json"}, dir);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
    EXPECT_EQ(sweep.status, run.status) << sweep.err;
    const json j = json::parse(sweep.out);
    const json report = json::parse(run.out);
    EXPECT_EQ(j["runs"].size(), j["coherent_links"].size() + 1);
    const json& reference = j["runs"][0];
    EXPECT_EQ(reference["outcome"], report["outcome"]);
    EXPECT_EQ(reference["nodes"], report["node_count"]);
    EXPECT_EQ(reference["verified"], report["verify"]["passed"]);
  }
  EXPECT_GT(examples, 0);
}

// One worker, two, and more workers than the machine has cores (runs taken out of order, workers
// contending for the next run): the same output byte for byte.
TEST(CliSweep, OutputDoesNotDependOnTheNumberOfThreads) {
  ScratchDir dir;
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const ToolResult one =
        run_tool({"sweep", ladder_board(), "--fail", "10", "--jobs", "1", "--format", format}, dir);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_FALSE(one.out.empty());
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      const ToolResult many = run_tool(
          {"sweep", ladder_board(), "--fail", "10", "--jobs", jobs, "--format", format}, dir);
      ASSERT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(one.out, many.out);
    }
  }
}

TEST(CliSweep, BadValuesAndTooManyRunsGiveStatusTwoWithoutOutput) {
  ScratchDir dir;
  dir.write("pair.json", PAIR_BOARD);
  dir.write("bad.json", R"({"processors": [{"family": "11h"}]})");
  const std::vector<std::vector<std::string>> bad = {
      {"--fail", "-1"},    {"--fail", "x"},    {"--fail", "1.5"},    {"--jobs", "0"},
      {"--jobs", "-2"},    {"--jobs", "many"}, {"--jobs", "100000"}, {"--max-runs", "0"},
      {"--format", "xml"}, {"--fail"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> full = {"sweep", "pair.json"};
    full.insert(full.end(), args.begin(), args.end());
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    const ToolResult r = run_tool(full, dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }

  const ToolResult board = run_tool({"sweep", "bad.json"}, dir);
  EXPECT_EQ(board.status, 2);
  EXPECT_EQ(board.out, "");
  EXPECT_NE(board.err.find("bad.json:1:"), std::string::npos) << board.err;

  const ToolResult limited =
      run_tool({"sweep", ladder_board(), "--fail", "10", "--max-runs", "1000"}, dir);
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.out, "");
  EXPECT_NE(limited.err.find("1024 runs, more than the limit of 1000"), std::string::npos)
      << limited.err;
  EXPECT_EQ(run_tool({"sweep", ladder_board(), "--fail", "10", "--max-runs", "1024"}, dir).status,
            0);
}

TEST(CliSweep, StatusFollowsTheReferenceRunOnly) {
  ScratchDir dir;
  // Runs that fall back to node 0 are what a sweep is for: status 0.
  dir.write("pair.json", PAIR_BOARD);
  EXPECT_EQ(run_tool({"sweep", "pair.json", "--fail", "2"}, dir).status, 0);

  // A platform graph that loops fails the reference run's verification: status 1, with the
  // table still printed. With a link failed, the list has no graph for the fabric and the
  // fallback passes.
  dir.write("looping.json", LOOPING_LINE_BOARD);
  const ToolResult r = run_tool({"sweep", "looping.json", "--format", "json"}, dir);
  EXPECT_EQ(r.status, 1) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["runs"].size(), 4u);
  EXPECT_EQ(j["runs"][0]["verified"], false);
  EXPECT_EQ(j["runs"][0]["failed_checks"][0], "requests");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(j["runs"][i]["topology"]["fallback"], true) << i;
    EXPECT_EQ(j["runs"][i]["verified"], true) << i;
  }
}

}  // namespace
}  // namespace cli_test
