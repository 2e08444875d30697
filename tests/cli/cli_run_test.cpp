// `htfabric run`: the built-in board's text and JSON reports, the trace, and the file forms
// (.json, .dot, .svg through Graphviz, .lspci read back by pciutils).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

uint32_t hex_value(const json& v) {
  return static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 16));
}

json run_json(const ScratchDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"run", "--format", "json"};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolResult r = run_tool(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out);
}

TEST(CliRun, DefaultBoardTextReportReadsTopToBottom) {
  ScratchDir dir;
  const ToolResult r = run_tool({"run"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The sections in the order a person reads them, each with what it must show for this board.
  const std::vector<std::string> in_order = {
      "Outcome: completed",
      "Nodes: 2 in the fabric, 4 cores",
      "Topology: built-in graph 1 (node pair)",
      "Routing tables",
      "to 1: request link 0; response link 0;",
      "Configuration maps (the same on every node)",
      "entry 0: buses 00-3f -> node 0 link 2",
      "Chains",
      "-[00-3f]-+-01.0  [1234:0001]  device 0, UnitIDs 1-2",
      "\\-03.0  [1234:0002]  device 1, UnitID 3",
      "Links",
      "node 0 link 0 <-> node 1 link 0  working: coherent, not ganged, A->B 16 bit, B->A 16 bit, "
      "2600 MHz",
      "node 0 link 2 <-> sb device 0 link 0  working: non-coherent, A->B 16 bit, B->A 16 bit, "
      "1000 MHz",
      "Events (2, in the order raised)",
      "EV_NODE_DISCOVERED       node 0, link 0, new node 1",
      "EV_CHAIN_DEPTH           node 0, link 2, last depth 1",
      "Verification: passed",
  };
  size_t at = 0;
  for (const auto& s : in_order) {
    const size_t found = r.out.find(s, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << s << "\n" << r.out;
    at = found + s.size();
  }
  // Standard output is a file here, not a terminal: no colour codes.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(CliRun, JsonReportCarriesRegistersEventsDevicesLinksAndChecks) {
  ScratchDir dir;
  const json report = run_json(dir);
  EXPECT_EQ(report["format"], "htfabric-report");
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["outcome"], "completed");
  EXPECT_FALSE(report.contains("trace"));

  ASSERT_EQ(report["events"].size(), 2u);
  EXPECT_EQ(report["events"][0]["severity"], "SEV_INFO");
  EXPECT_EQ(report["events"][0]["code"], "EV_NODE_DISCOVERED");
  EXPECT_EQ(report["events"][0]["record"], json({4, 0, 0, 1}));
  EXPECT_EQ(report["events"][1]["code"], "EV_CHAIN_DEPTH");
  EXPECT_EQ(report["events"][1]["record"], json({4, 0, 2, 1}));

  // Registers: "F<f>:<three upper-case hex digits>" -> "0x" + eight hex digits.
  const std::regex key("F[0-4]:[0-9A-F]{3}"), value("0x[0-9A-F]{8}");
  ASSERT_EQ(report["processors"].size(), 2u);
  for (const auto& p : report["processors"]) {
    for (const auto& [k, v] : p["registers"].items()) {
      EXPECT_TRUE(std::regex_match(k, key)) << k;
      EXPECT_TRUE(std::regex_match(v.get<std::string>(), value)) << v;
    }
  }
  // Position 1 became node 1 of two: F0:60h node number (2:0) 1, node count - 1 (6:4) 1.
  const json& p1 = report["processors"][1];
  EXPECT_EQ(p1["position"], 1);
  EXPECT_EQ(p1["node"], 1);
  EXPECT_EQ(hex_value(p1["registers"]["F0:060"]) & 0x77u, 0x11u);
  // The routing table registers agree with the decoded routes.
  EXPECT_EQ(p1["registers"]["F0:040"], report["routes"][1]["entries"][0]["value"]);
  // F0:6Ch written (routing enabled), though it ends with a value that also differs from reset.
  EXPECT_TRUE(p1["registers"].contains("F0:06C"));

  // Devices: the tunnel takes UnitIDs 1 and 2, the southbridge 3, both on bus 0.
  ASSERT_EQ(report["devices"].size(), 2u);
  const json& tunnel = report["devices"][0];
  EXPECT_EQ(tunnel["chain"], "sb");
  EXPECT_EQ(tunnel["position"], 0);
  EXPECT_EQ(tunnel["bus"], 0);
  EXPECT_EQ(tunnel["device"], 1);
  EXPECT_EQ(report["devices"][1]["device"], 3);
  // The slave capability at 40h: base UnitID in bits 20:16.
  EXPECT_EQ((hex_value(tunnel["registers"]["040"]) >> 16) & 0x1Fu, 1u);
  for (const auto& [k, v] : tunnel["registers"].items()) {
    EXPECT_TRUE(std::regex_match(k, std::regex("[0-9A-F]{3}"))) << k;
  }

  // Links: two coherent pairs, then one per chain device; both ends agree.
  ASSERT_EQ(report["links"].size(), 4u);
  for (const auto& l : report["links"]) {
    EXPECT_EQ(l["ends"][0]["mhz"], l["ends"][1]["mhz"]);
    EXPECT_EQ(l["ends"][0]["width_out"], l["ends"][1]["width_in"]);
  }
  EXPECT_EQ(report["links"][0]["ends"][0]["mhz"], 2600);
  EXPECT_EQ(report["links"][2]["ends"][1]["kind"], "device");

  EXPECT_TRUE(report["verify"]["passed"]);
  ASSERT_EQ(report["verify"]["checks"].size(), 6u);
  for (const auto& c : report["verify"]["checks"]) EXPECT_TRUE(c["passed"]) << c["name"];
}

TEST(CliRun, TraceReadsLikeSetpciInTextAndListsEveryAccessInJson) {
  ScratchDir dir;
  const ToolResult text = run_tool({"run", "--trace"}, dir);
  ASSERT_EQ(text.status, 0) << text.err;
  // A read "dddd:bb:dd.f @reg = value", a write "dddd:bb:dd.f @reg value", then who answered.
  EXPECT_TRUE(std::regex_search(
      text.out, std::regex("\n0000:00:18\\.3 @fc = [0-9a-f]{8}  position 0 \\(node 0\\)\n")));
  EXPECT_TRUE(std::regex_search(
      text.out,
      std::regex("\n0000:00:19\\.0 @[0-9a-f]{2,3} [0-9a-f]{8}  position 1 \\(node 1\\)\n")));
  EXPECT_TRUE(std::regex_search(
      text.out, std::regex("\n0000:00:01\\.0 @[0-9a-f]{2,3} [0-9a-f]{8}  sb device 0\n")));

  const json report = run_json(dir, {"--trace"});
  ASSERT_TRUE(report.contains("trace"));
  const json& trace = report["trace"];
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const json& a) {
                            return a["kind"] == "config-read" || a["kind"] == "config-write";
                          }),
            report["config_accesses"].get<long>());
  bool claimed_by_device = false;
  for (const auto& a : trace) {
    if (a["kind"] != "config-read" && a["kind"] != "config-write") continue;
    claimed_by_device =
        claimed_by_device || (a["claimed_by"].is_object() && a["claimed_by"]["kind"] == "device" &&
                              a["claimed_by"]["chain"] == "sb");
  }
  EXPECT_TRUE(claimed_by_device);
}

// --trace=config: the configuration accesses alone, and each event right after the access that
// led to it: the new node is reported once it has its node number, the chain's depth once the
// access past its last device found nothing.
TEST(CliRun, ConfigTraceShowsConfigurationAccessesWithEachEventWhereRaised) {
  ScratchDir dir;
  const ToolResult text = run_tool({"run", "--trace=config"}, dir);
  ASSERT_EQ(text.status, 0) << text.err;
  const size_t at = text.out.find("\nTrace of configuration accesses (508 accesses, 2 events");
  ASSERT_NE(at, std::string::npos) << text.out;
  const std::string trace = text.out.substr(at + 1);
  EXPECT_EQ(trace.find("\nmsr "), std::string::npos);
  EXPECT_EQ(trace.find("\ncpuid "), std::string::npos);
  std::istringstream lines(trace);
  std::string line;
  std::getline(lines, line);  // the heading
  std::vector<std::string> kept;
  size_t accesses = 0;
  while (std::getline(lines, line)) {
    kept.push_back(line);
    if (line.rfind("event ", 0) != 0) ++accesses;
  }
  EXPECT_EQ(accesses, 508u);
  const std::vector<std::pair<std::string, std::string>> placed = {
      {"0000:00:19.0 @60 00010000  position 1 (node 1)",
       "event INFO     EV_NODE_DISCOVERED       node 0, link 0, new node 1"},
      {"0000:00:00.0 @00 = ffffffff  master abort",
       "event INFO     EV_CHAIN_DEPTH           node 0, link 2, last depth 1"},
  };
  for (const auto& [before, event] : placed) {
    SCOPED_TRACE(event);
    const auto found = std::find(kept.begin(), kept.end(), event);
    ASSERT_NE(found, kept.end());
    ASSERT_NE(found, kept.begin());
    EXPECT_EQ(*(found - 1), before);
  }

  // JSON: the same sequence, events as entries of their own naming their place in "events".
  const json report = run_json(dir, {"--trace=config"});
  std::vector<std::string> json_lines;
  for (const auto& e : report["trace"]) {
    if (e["kind"] == "event") {
      json_lines.push_back("event " + e["code"].get<std::string>() + " " +
                           std::to_string(e["event"].get<int>()));
    } else {
      ASSERT_TRUE(e["kind"] == "config-read" || e["kind"] == "config-write") << e;
      json_lines.push_back(e["register"].get<std::string>() + " " + e["value"].get<std::string>());
    }
  }
  ASSERT_EQ(json_lines.size(), kept.size());
  const auto discovered =
      std::find(json_lines.begin(), json_lines.end(), "event EV_NODE_DISCOVERED 0");
  ASSERT_NE(discovered, json_lines.end());
  EXPECT_EQ(discovered - json_lines.begin(),
            std::find(kept.begin(), kept.end(), placed[0].second) - kept.begin());
  EXPECT_EQ(*(discovered - 1), "060 0x00010000");

  // A form the flag does not know is bad usage.
  const ToolResult bad = run_tool({"run", "--trace=msr"}, dir);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("expected no value, =all or =config, found \"msr\""), std::string::npos)
      << bad.err;
}

TEST(CliRun, OutputFilesTakeTheirFormFromTheExtension) {
  ScratchDir dir;
  const ToolResult r = run_tool({"run", "-o", "r.json", "-o", "r.txt", "-o", "a.dot"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(json::parse(dir.read("r.json")), run_json(dir));
  EXPECT_EQ(dir.read("r.txt"), run_tool({"run"}, dir).out);

  // The picture is the same bytes on every run: a box per node placed where the layout puts it,
  // links with their link numbers at the ends and the width and MHz on them.
  ASSERT_EQ(run_tool({"run", "-o", "b.dot"}, dir).status, 0);
  const std::string dot = dir.read("a.dot");
  EXPECT_EQ(dot, dir.read("b.dot"));
  EXPECT_NE(dot.find("\"p0\" [label=\"node 0 (position 0)"), std::string::npos) << dot;
  EXPECT_NE(dot.find("\"p1\" [label=\"node 1 (position 1)"), std::string::npos);
  // The board's two links between the nodes bend apart, each through its label.
  EXPECT_NE(dot.find("\"p0\" -- \"bend 0\" [taillabel=\"L0\""), std::string::npos);
  EXPECT_NE(dot.find("\"bend 1\" -- \"p1\" [headlabel=\"L1\""), std::string::npos);
  EXPECT_NE(dot.find("[label=\"16 bit, 2600 MHz\", shape=plaintext"), std::string::npos);
  EXPECT_NE(dot.find("\"p0\" -- \"chain sb device 0\""), std::string::npos);
  EXPECT_NE(dot.find("chain sb, buses 00-3f"), std::string::npos);

  const ToolResult bad = run_tool({"run", "-o", "r.pdf"}, dir);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("r.pdf"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find(".lspci"), std::string::npos) << bad.err;
  EXPECT_FALSE(dir.exists("r.pdf"));
}

TEST(CliRun, PicturesGoThroughGraphvizOrSayItIsMissing) {
  ScratchDir dir;
  if (!find_program("dot").empty()) {
    ASSERT_EQ(run_tool({"run", "-o", "r.svg"}, dir).status, 0);
    EXPECT_NE(dir.read("r.svg").find("<svg"), std::string::npos);
  }
  // With no Graphviz on PATH: a clear message, status 2, and nothing run or written.
  const ToolResult r =
      run_tool({"run", "-o", "r.png", "-o", "r.json"}, dir, {{"PATH", dir.path()}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Graphviz's `dot`, which is not installed"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("r.png"));
  EXPECT_FALSE(dir.exists("r.json"));
}

TEST(CliRun, LspciDumpIsReadBackByPciutils) {
  ScratchDir dir;
  ASSERT_EQ(run_tool({"run", "-o", "fabric.lspci"}, dir).status, 0);
  const std::string dump = dir.read("fabric.lspci");
  // Five functions of two nodes and two devices, 4096 bytes each (256 lines of 16).
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 12 * (1 + 256 + 1));
  EXPECT_NE(dump.find("\n00:19.4 "), std::string::npos);
  EXPECT_NE(dump.find("\nff0: "), std::string::npos);

  const std::string lspci = find_program("lspci");
  if (lspci.empty()) GTEST_SKIP() << "pciutils is not installed";
  const ToolResult decoded = run_program(lspci, {"-F", "fabric.lspci", "-vv"}, dir);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(decoded.out.find("00:01.0 "), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("00:03.0 "), std::string::npos);
  EXPECT_NE(decoded.out.find("HyperTransport: Slave or Primary Interface"), std::string::npos);
  EXPECT_NE(decoded.out.find("BaseUnitID=1 UnitCnt=2"), std::string::npos);
  EXPECT_NE(decoded.out.find("BaseUnitID=3 UnitCnt=1"), std::string::npos);
  EXPECT_NE(decoded.out.find("00:19.4 "), std::string::npos);

  // setpci reads the same dump: node 1's F0:60h is what the JSON report says.
  const std::string setpci = find_program("setpci");
  if (setpci.empty()) return;
  const ToolResult read = run_program(
      setpci, {"-A", "dump", "-O", "dump.name=fabric.lspci", "-s", "00:19.0", "60.l"}, dir);
  ASSERT_EQ(read.status, 0) << read.err;
  const json report = run_json(dir);
  EXPECT_EQ(std::stoul(read.out, nullptr, 16),
            hex_value(report["processors"][1]["registers"]["F0:060"]));
}

TEST(CliRun, BoardFileRunsAndAFailingVerifierGivesStatusOne) {
  ScratchDir dir;
  dir.write("line.json", SOUND_LINE_BOARD);
  dir.write("loop.json", LOOPING_LINE_BOARD);
  const ToolResult sound = run_tool({"run", "line.json"}, dir);
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_NE(sound.out.find("Topology: platform graph 0, 4 nodes"), std::string::npos) << sound.out;

  const ToolResult loop = run_tool({"run", "loop.json"}, dir);
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.out.find("Verification: failed"), std::string::npos);
  EXPECT_NE(loop.out.find("request from node 0 to node 3: not arrived after 8 hops"),
            std::string::npos)
      << loop.out;
}

TEST(CliRun, EffectiveBoardFillsEveryDefaultAndLoadsBack) {
  ScratchDir dir;
  const ToolResult r = run_tool({"board", "--effective"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const json board = json::parse(r.out);
  EXPECT_EQ(board["processors"][0]["model"], 4);
  EXPECT_EQ(board["processors"][0]["stepping"], 2);
  dir.write("effective.json", r.out);
  const ToolResult again = run_tool({"board", "--effective", "effective.json"}, dir);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(json::parse(again.out), board);
  // The effective board runs to the same report as the board it came from.
  const json from_effective =
      json::parse(run_tool({"run", "--format", "json", "effective.json"}, dir).out);
  EXPECT_EQ(from_effective["processors"], run_json(dir)["processors"]);
}

TEST(CliRun, ADeviceWithoutAnIdReadsAsVendor1234hDevice0001h) {
  ScratchDir dir;
  dir.write("board.json", R"json({
    "processors": [ { "family": "10h", "links": [{ "link": 0, "chain": "sb" }] } ],
    "chains": { "sb": { "devices": [{}] } }
  })json");
  const ToolResult text = run_tool({"run", "board.json"}, dir);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("01.0  [1234:0001]  device 0"), std::string::npos) << text.out;
  const json report = json::parse(run_tool({"run", "--format", "json", "board.json"}, dir).out);
  EXPECT_EQ(report["devices"][0]["id"], "0x00011234");
  const json effective = json::parse(run_tool({"board", "--effective", "board.json"}, dir).out);
  EXPECT_EQ(effective["chains"]["sb"]["devices"][0]["id"], "0x00011234");
}

}  // namespace
}  // namespace cli_test
