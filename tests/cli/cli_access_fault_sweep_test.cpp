// `htfabric sweep --access-faults` and `--self-check`: a known fault that the plain entry leaves
// unsaid and the checked entry reports; the sweep's classes adding up, its silent list naming runs
// that are silent when replayed from a board file, the same output for any number of threads; and
// the checked entry raising nothing new on the example boards.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

// Two family 10h nodes joined by one link, a two-device chain on node 0. Sound.
constexpr const char* PAIR_BOARD = R"json({
  "name": "pair with a chain",
  "processors": [ { "family": "10h", "links": [{ "link": 1, "chain": "sb" }] },
                  { "family": "10h" } ],
  "coherent_links": [ { "ends": [[0, 0], [1, 0]] } ],
  "chains": { "sb": { "devices": [{ "units": 2 }, {}] } }
})json";

constexpr const char* CLASSES[] = {"sound", "sound_fallback_announced", "unsound_with_event",
                                   "unsound_silent"};

json run_json(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"run", "--format", "json"};
  all.insert(all.end(), args.begin(), args.end());
  const ToolResult r = run_tool(all, dir);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  return json::parse(r.out);
}

// The events above information severity, by name and record.
json notable_events(const json& report) {
  json out = json::array();
  for (const json& e : report["events"]) {
    if (e["severity"] != "SEV_INFO") out.push_back({e["code"], e["record"]});
  }
  return out;
}

std::string with_access_fault(uint64_t access, const std::string& kind) {
  json board = json::parse(PAIR_BOARD);
  board["access_faults"] = {{{"access", access}, {"kind", kind}}};
  return board.dump();
}

// Node 1's node number is written once (F0:60h of device 19h); when that write is lost, the
// processor keeps node number 0 and nothing in the plain run says so. The checked entry reads it
// back.
TEST(CliAccessFaultSweep, LostNodeNumberWriteIsSilentUnlessTheRunChecksItself) {
  ScratchDir dir;
  dir.write("pair.json", PAIR_BOARD);
  const json clean = run_json(dir, {"pair.json", "--trace=config"});
  ASSERT_TRUE(clean["verify"]["passed"]);
  uint64_t index = 0;
  std::optional<uint64_t> node_number_write;
  for (const json& a : clean["trace"]) {
    if (a["kind"] != "config-read" && a["kind"] != "config-write") continue;
    // Bits 2:0 of F0:60h are the node number: the write that makes the processor node 1.
    if (a["kind"] == "config-write" && a["address"] == "0x000C8060" &&
        (std::stoul(a["value"].get<std::string>(), nullptr, 16) & 7) == 1) {
      node_number_write = index;
      break;
    }
    ++index;
  }
  ASSERT_TRUE(node_number_write.has_value());
  dir.write("lost.json", with_access_fault(*node_number_write, "write-dropped"));

  const json plain = run_json(dir, {"lost.json"});
  EXPECT_FALSE(plain["verify"]["passed"]);
  EXPECT_EQ(notable_events(plain), notable_events(clean));
  EXPECT_FALSE(plain.contains("entry"));

  const json checked = run_json(dir, {"lost.json", "--self-check"});
  EXPECT_EQ(checked["entry"], "fabric_init_checked");
  EXPECT_FALSE(checked["verify"]["passed"]);
  // Node 1, function 0, register 60h: node number 1 and node count 1 expected, node 0 read.
  EXPECT_EQ(notable_events(checked),
            json::parse(R"([["EV_CHECK_NODE_REGISTER", [6, 1, 0, 96, 17, 16]]])"));
  const ToolResult text = run_tool({"run", "lost.json", "--self-check"}, dir);
  EXPECT_NE(text.out.find("EV_CHECK_NODE_REGISTER   node 1, function 0, register 60h, expected "
                          "11h, read 10h"),
            std::string::npos)
      << text.out;
}

TEST(CliAccessFaultSweep, ClassesAddUpAndEverySilentRunIsSilentWhenReplayed) {
  ScratchDir dir;
  dir.write("pair.json", PAIR_BOARD);
  for (const bool self_check : {false, true}) {
    SCOPED_TRACE(self_check ? "--self-check" : "plain");
    std::vector<std::string> args = {"sweep", "pair.json", "--access-faults"};
    if (self_check) args.push_back("--self-check");
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.begin(), args.begin(), args.end());
      return more;
    };
    const ToolResult text1 = run_tool(with({"--jobs", "1"}), dir);
    const ToolResult text4 = run_tool(with({"--jobs", "4"}), dir);
    const ToolResult json1 = run_tool(with({"--jobs", "1", "--format", "json"}), dir);
    const ToolResult json4 = run_tool(with({"--jobs", "4", "--format", "json"}), dir);
    for (const ToolResult* r : {&text1, &text4, &json1, &json4}) {
      ASSERT_EQ(r->status, 0) << r->err;
      EXPECT_EQ(r->err, "");
    }
    EXPECT_EQ(text1.out, text4.out);
    EXPECT_EQ(json1.out, json4.out);

    const json sweep = json::parse(json1.out);
    EXPECT_EQ(sweep["format"], "htfabric-access-fault-sweep");
    EXPECT_EQ(sweep["entry"], self_check ? "fabric_init_checked" : "fabric_init");
    const json& clean = sweep["clean_run"];
    EXPECT_TRUE(clean["verified"]);
    const uint64_t runs = sweep["summary"]["runs"];
    EXPECT_EQ(runs, clean["accesses"].get<uint64_t>());
    EXPECT_EQ(runs, clean["reads"].get<uint64_t>() + clean["writes"].get<uint64_t>());
    uint64_t total = 0, reads = 0, writes = 0;
    for (size_t c = 0; c < std::size(CLASSES); ++c) {
      const json& row = sweep["classes"][c];
      EXPECT_EQ(row["class"], CLASSES[c]);
      EXPECT_EQ(row["runs"], sweep["summary"][CLASSES[c]]);
      EXPECT_EQ(row["runs"].get<uint64_t>(),
                row["reads"].get<uint64_t>() + row["writes"].get<uint64_t>());
      total += row["runs"].get<uint64_t>();
      reads += row["reads"].get<uint64_t>();
      writes += row["writes"].get<uint64_t>();
    }
    EXPECT_EQ(total, runs);
    EXPECT_EQ(reads, clean["reads"].get<uint64_t>());
    EXPECT_EQ(writes, clean["writes"].get<uint64_t>());
    const json& silent = sweep["silent"];
    EXPECT_EQ(silent.size(), sweep["summary"]["unsound_silent"].get<size_t>());
    // The plain entry leaves lost reads and writes unannounced; the checked entry reads back what
    // it wrote, reads a lost processor read again and probes each chain's end, and leaves no
    // single fault of this board unannounced.
    if (self_check) {
      EXPECT_TRUE(silent.empty()) << silent;
    } else {
      ASSERT_FALSE(silent.empty());
    }
    // The text form carries the same counts and lists the same runs.
    const size_t all_row = text1.out.find("\n all ");
    ASSERT_NE(all_row, std::string::npos) << text1.out;
    const std::string all_line =
        text1.out.substr(all_row + 1, text1.out.find('\n', all_row + 1) - all_row - 1);
    EXPECT_TRUE(all_line.ends_with(" " + std::to_string(runs))) << all_line;
    EXPECT_NE(text1.out.find("Summary: " + std::to_string(runs) + " runs; " +
                             std::to_string(sweep["summary"]["sound"].get<uint64_t>()) + " sound"),
              std::string::npos)
        << text1.out;
    if (silent.empty()) continue;
    EXPECT_NE(text1.out.find("Silent runs (" + std::to_string(silent.size()) + ")"),
              std::string::npos);
    for (const json& s : silent) {
      EXPECT_NE(
          text1.out.find(" " + std::to_string(s["access"].get<uint64_t>()) + "  " +
                         s["kind"].get<std::string>() + "  " + s["register"].get<std::string>()),
          std::string::npos)
          << s;
    }

    // A silent run, replayed as the board's own access fault: it fails verification and raises
    // nothing above information that the clean run did not.
    const json& first = silent.front();
    dir.write("replay.json",
              with_access_fault(first["access"].get<uint64_t>(), first["kind"].get<std::string>()));
    std::vector<std::string> entry;
    if (self_check) entry.push_back("--self-check");
    auto run_args = [&](const std::string& board) {
      std::vector<std::string> out = {board};
      out.insert(out.end(), entry.begin(), entry.end());
      return out;
    };
    const json replay = run_json(dir, run_args("replay.json"));
    const json reference = run_json(dir, run_args("pair.json"));
    EXPECT_FALSE(replay["verify"]["passed"]);
    json failed = json::array();
    for (const json& c : replay["verify"]["checks"]) {
      if (!c["passed"]) failed.push_back(c["name"]);
    }
    EXPECT_EQ(failed, first["failed_checks"]);
    EXPECT_EQ(notable_events(replay), notable_events(reference));
  }
}

TEST(CliAccessFaultSweep, BadCombinationsAreRefused) {
  ScratchDir dir;
  dir.write("pair.json", PAIR_BOARD);
  const ToolResult both = run_tool({"sweep", "pair.json", "--access-faults", "--fail", "2"}, dir);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--access-faults"), std::string::npos) << both.err;
  const ToolResult limited =
      run_tool({"sweep", "pair.json", "--access-faults", "--max-runs", "10"}, dir);
  EXPECT_EQ(limited.status, 2);
  EXPECT_NE(limited.err.find("configuration accesses"), std::string::npos) << limited.err;
  EXPECT_EQ(limited.out, "");
}

// On every example board the checked entry raises no event the plain entry does not, and
// leaves the verdict as it was; by both engines where the object engine is built.
TEST(CliAccessFaultSweep, SelfCheckRaisesNothingNewOnTheExamples) {
  ScratchDir dir;
  std::vector<std::string> engines = {"host"};
  if (HTFABRIC_OBJECT_ENGINE) engines.push_back("object");
  int boards = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples_dir())) {
    if (entry.path().extension() != ".json") continue;
    ++boards;
    const std::string board = entry.path().string();
    SCOPED_TRACE(board);
    const json plain = run_json(dir, {board});
    for (const auto& engine : engines) {
      const json checked = run_json(dir, {board, "--self-check", "--engine", engine});
      EXPECT_EQ(checked["events"], plain["events"]) << engine;
      EXPECT_EQ(checked["verify"]["passed"], plain["verify"]["passed"]) << engine;
    }
  }
  EXPECT_GT(boards, 20);
}

}  // namespace
}  // namespace cli_test
