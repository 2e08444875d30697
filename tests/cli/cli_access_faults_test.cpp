// A board's access faults as the tool shows them: the struck accesses marked in the trace, the
// run changed by them and nothing else, and `board --effective` writing them back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

// The configuration accesses of a JSON trace, in order.
std::vector<json> config_accesses(const json& report) {
  std::vector<json> out;
  for (const json& a : report["trace"]) {
    if (a["kind"] == "config-read" || a["kind"] == "config-write") out.push_back(a);
  }
  return out;
}

json traced_run(const ScratchDir& dir, const std::string& board) {
  const ToolResult r = run_tool({"run", board, "--trace", "--format", "json"}, dir);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  return json::parse(r.out);
}

TEST(CliAccessFaults, TheNamedAccessesAreStruckAndMarkedInTheTrace) {
  ScratchDir dir;
  dir.write("clean.json", SOUND_LINE_BOARD);
  const std::vector<json> clean = config_accesses(traced_run(dir, "clean.json"));
  ASSERT_GT(clean.size(), 40u);
  // The first write after access 20, the first read after it, and a read fault named at the next
  // write (it leaves that write alone).
  auto next = [&](size_t from, const char* kind) {
    while (from < clean.size() && clean[from]["kind"] != kind) ++from;
    return from;
  };
  const size_t write = next(20, "config-write");
  const size_t read = next(write, "config-read");
  const size_t other = next(write + 1, "config-write");
  ASSERT_LT(std::max(read, other), clean.size());
  json board = json::parse(SOUND_LINE_BOARD);
  board["access_faults"] = {{{"access", read}, {"kind", "read-all-ones"}},
                            {{"access", write}, {"kind", "write-dropped"}},
                            {{"access", other}, {"kind", "read-all-ones"}}};
  dir.write("faulted.json", board.dump());
  const std::vector<json> faulted = config_accesses(traced_run(dir, "faulted.json"));
  // Up to the first fault the run is the clean one; from there on, an access is struck exactly
  // when a fault of its kind names it.
  ASSERT_GT(faulted.size(), write);
  for (size_t i = 0; i < write; ++i) EXPECT_EQ(faulted[i], clean[i]) << i;
  for (size_t i = 0; i < faulted.size(); ++i) {
    const bool is_read = faulted[i]["kind"] == "config-read";
    const bool struck = (i == write && !is_read) || ((i == read || i == other) && is_read);
    EXPECT_EQ(faulted[i].value("fault", ""),
              struck ? (is_read ? "read-all-ones" : "write-dropped") : "")
        << i;
    if (struck && is_read) {
      EXPECT_EQ(faulted[i]["value"], "0xFFFFFFFF");
      EXPECT_EQ(faulted[i]["claimed_by"], nullptr);
    }
  }
  EXPECT_EQ(faulted[write]["fault"], "write-dropped");

  const ToolResult text = run_tool({"run", "faulted.json", "--trace"}, dir);
  EXPECT_NE(text.out.find("  access fault: write dropped\n"), std::string::npos);
  EXPECT_EQ(text.out.find("  access fault: read all ones\n") != std::string::npos,
            faulted[read]["kind"] == "config-read");
}

TEST(CliAccessFaults, EffectiveBoardWritesThemBackOnlyWhenThereAreSome) {
  ScratchDir dir;
  json board = json::parse(SOUND_LINE_BOARD);
  board["access_faults"] = {{{"access", "0x39"}, {"kind", "read-all-ones"}},
                            {{"access", 112}, {"kind", "write-dropped"}}};
  dir.write("faulted.json", board.dump());
  const ToolResult r = run_tool({"board", "--effective", "faulted.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const json effective = json::parse(r.out);
  EXPECT_EQ(effective["access_faults"], json::parse(R"([{"access": 57, "kind": "read-all-ones"},
                            {"access": 112, "kind": "write-dropped"}])"));
  dir.write("effective.json", r.out);
  EXPECT_EQ(json::parse(run_tool({"board", "--effective", "effective.json"}, dir).out), effective);

  dir.write("clean.json", SOUND_LINE_BOARD);
  EXPECT_FALSE(json::parse(run_tool({"board", "--effective", "clean.json"}, dir).out)
                   .contains("access_faults"));
}

}  // namespace
}  // namespace cli_test
