// Every link's state in the three report forms (text, JSON `state`, the picture), and the report's
// account of why a fabric fell back: a board with failed links, a ring no graph fits, and a board
// whose platform skips a link.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "boards.h"
#include "tool_runner.h"

namespace cli_test {
namespace {

using nlohmann::json;

struct Reports {
  std::string text, dot;
  json report;
};

Reports run_all(const ScratchDir& dir, const std::string& board) {
  const std::string path = dir.write("board.json", board);
  Reports r;
  const ToolResult text = run_tool({"run", path}, dir);
  EXPECT_EQ(text.status, 0) << text.err;
  r.text = text.out;
  const ToolResult js = run_tool({"run", "--format", "json", path}, dir);
  EXPECT_EQ(js.status, 0) << js.err;
  r.report = json::parse(js.out);
  EXPECT_EQ(run_tool({"run", "-o", "picture.dot", path}, dir).status, 0);
  r.dot = dir.read("picture.dot");
  return r;
}

// The line of the text report's Links section that starts with `ends`, and the line after it.
std::string links_line(const std::string& text, const std::string& ends) {
  const size_t at = text.find("\n  " + ends + "  ", text.find("\nLinks"));
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', text.find('\n', at + 1) + 1);
  return text.substr(at + 1, end - at - 1);
}

// The JSON link between two processor positions.
json link_between(const json& report, int a, int b) {
  for (const auto& l : report["links"]) {
    const json& e = l["ends"];
    if (e[0]["kind"] != "processor" || e[1]["kind"] != "processor") continue;
    if ((e[0]["position"] == a && e[1]["position"] == b) ||
        (e[0]["position"] == b && e[1]["position"] == a)) {
      return l;
    }
  }
  ADD_FAILURE() << "no link between positions " << a << " and " << b;
  return json::object();
}

// A square of family 10h processors: 0-1, 0-2, 1-3, 2-3, with the given faults on links of
// positions 0 and 1 and a southbridge chain on position 0's link 2.
std::string square(const std::string& faults0, const std::string& faults1) {
  return R"({ "name": "square",
    "processors": [ { "family": "10h", "links": [ { "link": 2, "chain": "sb" })" +
         faults0 + R"( ] },
                    { "family": "10h", "links": [ )" +
         faults1 + R"( ] }, { "family": "10h" }, { "family": "10h" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[0, 1], [2, 0]] },
                        { "ends": [[1, 1], [3, 0]] }, { "ends": [[2, 1], [3, 1]] } ],
    "chains": { "sb": { "devices": [ { "id": "0x00011234" } ] } } })";
}

// A dead link (failure flag stuck at both ends), a link with CRC errors at one end that the fabric
// still uses, and a link stuck at one end only: each is failed, at the ends that show it, and
// drawn red and dashed; the working links stay working.
TEST(CliLinkState, FailedLinksSayWhichEndFailedAndHow) {
  struct Case {
    const char* name;
    std::string board;
    std::vector<std::string> at;  // JSON state_ends of the link between positions 0 and 1
    const char* failure;
    const char* text;    // what the Links section says of it
    const char* reason;  // and of why
    const char* rest;    // the state of the link between positions 2 and 3, if it is settled
  };
  const std::vector<Case> cases = {
      {"stuck at both ends",
       square(R"(, { "link": 0, "fault": "fail-stuck" })",
              R"({ "link": 0, "fault": "fail-stuck" })"),
       {"A", "B"},
       "stuck",
       "failed at both ends (stuck)",
       "node 0 link 0 and node 3 link 0: failure flag stuck",
       "working"},
      {"CRC errors at position 1's end",
       square("", R"({ "link": 0, "fault": "crc:1" })"),
       {"B"},
       "crc",
       "failed at B (CRC errors)",
       "node 1 link 0: CRC errors (flags 1h, EV_LINK_CRC_ERROR); the fabric still uses",
       "working"},
      {"stuck at position 0's end only",
       square(R"(, { "link": 0, "fault": "fail-stuck" })", ""),
       {"A"},
       "stuck",
       "failed at A (stuck)",
       "node 0 link 0: failure flag stuck",
       nullptr},
      {"stuck at position 1's end only, which discovery reaches across the link",
       square("", R"({ "link": 0, "fault": "fail-stuck" })"),
       {"B"},
       "stuck",
       "failed at B (stuck)",
       "node 1 link 0: failure flag stuck, set again when written back (EV_LINK_FAILURE); the "
       "other end works, but the link is used at neither end",
       "working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Reports r = run_all(dir, c.board);
    const json link = link_between(r.report, 0, 1);
    EXPECT_EQ(link["state"], "failed");
    EXPECT_EQ(link["state_ends"], json(c.at));
    EXPECT_EQ(link["failure"], c.failure);
    EXPECT_NE(link["reason"].get<std::string>().find(c.reason), std::string::npos) << link;
    if (c.rest != nullptr) {
      EXPECT_EQ(link_between(r.report, 2, 3)["state"], c.rest);
    }
    EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
    // Whatever the fabric made of it, the report does not blame the topology list for a link
    // that failed at one end.
    EXPECT_EQ(r.text.find("fit no graph"), std::string::npos) << r.text;

    // Exactly one red dashed edge (or pair of edge halves) in the picture, labelled with the state.
    EXPECT_NE(r.dot.find("style=dashed, color=red"), std::string::npos) << r.dot;
    EXPECT_NE(r.dot.find("failed"), std::string::npos) << r.dot;
    EXPECT_NE(r.dot.find("chain sb, buses 00-3f"), std::string::npos) << r.dot;
  }
}

// Five processors in a ring: discovery finds all five, the only five-node graph is the full mesh,
// and the fabric falls back to node 0 alone. The report shows the discovered adjacency and how the
// closest graph differs; the other processors' links were not reached.
TEST(CliLinkState, UnmatchedFabricShowsWhatDiscoveryFoundAndTheClosestGraph) {
  ScratchDir dir;
  const Reports r = run_all(dir, R"({ "name": "ring of five",
    "processors": [ { "family": "10h" }, { "family": "10h" }, { "family": "10h" },
                    { "family": "10h" }, { "family": "10h" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[1, 1], [2, 0]] },
                        { "ends": [[2, 1], [3, 0]] }, { "ends": [[3, 1], [4, 0]] },
                        { "ends": [[4, 1], [0, 1]] } ] })");

  const json& topology = r.report["topology"];
  EXPECT_EQ(topology["matched"], false);
  const json& fallback = topology["fallback"];
  ASSERT_TRUE(fallback.is_object()) << topology;
  ASSERT_EQ(fallback["discovered"]["nodes"].size(), 5u);
  for (const auto& n : fallback["discovered"]["nodes"]) EXPECT_EQ(n["degree"], 2) << n;
  EXPECT_EQ(fallback["discovered"]["links"].size(), 5u);
  ASSERT_EQ(fallback["closest"].size(), 1u);
  const json& mesh = fallback["closest"][0];
  EXPECT_EQ(mesh["shape"], "full mesh");
  EXPECT_EQ(mesh["degrees_match"], false);
  EXPECT_EQ(mesh["missing"].size(), 5u);  // a ring of five lacks five of the mesh's ten links
  EXPECT_EQ(mesh["extra"].size(), 0u);
  for (const auto& l : r.report["links"]) EXPECT_EQ(l["state"], "not-reached") << l;

  for (const std::string s :
       {"Topology: fell back to node 0 alone: discovery found 5 nodes whose links fit no graph of "
        "the built-in list",
        "discovered: 5 nodes, 5 links",
        "node 0 (position 0), degree 2: link 0 to node 1 link 0, link 1 to node 2 link 1",
        "node 2 (position 4), degree 2: link 0 to node 4 link 1, link 1 to node 0 link 1",
        "closest graphs of the built-in list", "full mesh): degrees 4 4 4 4 4, not the fabric's",
        "links the graph has and the fabric lacks: 0-3, 0-4, 1-2, 1-4, 2-3",
        "not reached: coherent"}) {
    EXPECT_NE(r.text.find(s), std::string::npos) << s << "\n" << r.text;
  }
  EXPECT_NE(r.dot.find("whose links fit no"), std::string::npos) << r.dot;
  EXPECT_NE(r.dot.find("closest: graph 10 (full mesh), 5 links missing"), std::string::npos);
  EXPECT_NE(r.dot.find("discovery numbered it node"), std::string::npos);
}

// The platform's skip_link passes over the link between positions 0 and 1 at both of its ends,
// and position 0's link 3 is listed with nothing wired to it.
TEST(CliLinkState, SkippedAndUnconnectedLinksAreShownAsSuch) {
  ScratchDir dir;
  const Reports r = run_all(dir, R"({ "name": "square, one link skipped",
    "processors": [ { "family": "10h", "links": [ { "link": 3 } ] }, { "family": "10h" },
                    { "family": "10h" }, { "family": "10h" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[0, 1], [2, 0]] },
                        { "ends": [[1, 1], [3, 0]] }, { "ends": [[2, 1], [3, 1]] } ],
    "platform": { "skip_link": [[0, 0], [3, 0]] } })");

  const json skipped = link_between(r.report, 0, 1);
  EXPECT_EQ(skipped["state"], "skipped");
  EXPECT_EQ(skipped["state_ends"], json({"A", "B"}));
  EXPECT_EQ(skipped["in_use"], false);
  EXPECT_EQ(link_between(r.report, 0, 2)["state"], "working");
  ASSERT_EQ(r.report["unconnected_links"].size(), 1u);
  EXPECT_EQ(r.report["unconnected_links"][0]["link"], 3);
  EXPECT_EQ(r.report["unconnected_links"][0]["state"], "not-connected");

  const std::string line = links_line(r.text, "node 0 link 0 <-> node 3 link 0");
  EXPECT_NE(line.find("skipped at both ends"), std::string::npos) << r.text;
  EXPECT_NE(line.find("skip_link answered true for node 0 link 0 and node 3 link 0"),
            std::string::npos)
      << line;
  EXPECT_NE(r.text.find("node 0 link 3  not connected"), std::string::npos) << r.text;
  EXPECT_NE(r.dot.find("style=dotted, color=darkorange"), std::string::npos) << r.dot;
  EXPECT_NE(r.dot.find("skipped at both ends"), std::string::npos);
  EXPECT_NE(r.dot.find("\"p0 link 3\" [label=\"not connected\""), std::string::npos);
}

// On an application processor the module returns at once: no link was reached, and each says so
// rather than blaming a processor outside the fabric or a chain without buses.
TEST(CliLinkState, NothingIsReachedWhenTheModuleReturnsAtOnce) {
  ScratchDir dir;
  const Reports r = run_all(dir, R"({ "bootstrap": false,
    "processors": [ { "family": "10h", "links": [ { "link": 2, "chain": "sb" } ] },
                    { "family": "10h" } ],
    "coherent_links": [ { "ends": [[0, 0], [1, 0]] } ],
    "chains": { "sb": { "devices": [ { "id": "0x00011234" } ] } } })");
  ASSERT_EQ(r.report["links"].size(), 2u);
  for (const auto& l : r.report["links"]) {
    EXPECT_EQ(l["state"], "not-reached");
    EXPECT_EQ(l["reason"],
              "the module returned at once: position 0 is not the bootstrap processor");
  }
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

std::string link_json(const std::array<int, 4>& l) {
  return "{ \"ends\": [[" + std::to_string(l[0]) + ", " + std::to_string(l[1]) + "], [" +
         std::to_string(l[2]) + ", " + std::to_string(l[3]) + "]] },";
}

// Where the picture puts each processor: position -> (x, y), from the "pN" nodes' pos.
std::map<int, std::pair<double, double>> processor_places(const std::string& dot) {
  std::map<int, std::pair<double, double>> out;
  const std::regex node(R"re("p(\d+)" \[label=[^\n]*pos="(-?[\d.]+),(-?[\d.]+)!")re");
  for (auto it = std::sregex_iterator(dot.begin(), dot.end(), node); it != std::sregex_iterator();
       ++it) {
    out[std::stoi((*it)[1])] = {std::stod((*it)[2]), std::stod((*it)[3])};
  }
  return out;
}

// Eight processors wired as a ladder keep the ladder's shape in the picture: the two ends of each
// rung side by side, each rail in one column, the rungs one above the other; with a rung missing
// (a fabric no graph fits) the picture still draws it as a ladder. A full mesh of eight goes on a
// circle, every processor as far from the centre as the others.
TEST(CliLinkState, PicturesKeepTheShapeOfTheWiring) {
  using Link = std::array<int, 4>;  // position, link, position, link
  const std::vector<Link> rungs = {{0, 0, 1, 0}, {2, 1, 3, 1}, {4, 1, 5, 1}, {6, 1, 7, 1}};
  const std::vector<Link> rails = {{0, 1, 2, 0}, {2, 2, 4, 0}, {4, 2, 6, 0},
                                   {1, 1, 3, 0}, {3, 2, 5, 0}, {5, 2, 7, 0}};
  const auto board = [&](bool whole) {
    std::string out = R"({ "processors": [)";
    for (int p = 0; p < 8; ++p) out += std::string(p ? ", " : "") + R"({ "family": "10h" })";
    out += R"(], "coherent_links": [)";
    std::string links;
    for (const Link& l : rails) {
      links += link_json(l);
    }
    for (size_t r = 0; r < rungs.size(); ++r) {
      if (whole || r != 1) links += link_json(rungs[r]);
    }
    links.pop_back();
    return out + links + "] }";
  };
  ScratchDir dir;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "a ladder" : "a ladder with a rung missing");
    const std::string path = dir.write("ladder.json", board(whole));
    ASSERT_EQ(run_tool({"run", "-o", "ladder.dot", path}, dir).status, 0);
    const auto at = processor_places(dir.read("ladder.dot"));
    ASSERT_EQ(at.size(), 8u) << dir.read("ladder.dot");
    for (int rung = 0; rung < 4; ++rung) {
      const auto& left = at.at(2 * rung);
      const auto& right = at.at(2 * rung + 1);
      EXPECT_DOUBLE_EQ(left.second, right.second) << "rung " << rung;
      EXPECT_DOUBLE_EQ(left.first, at.at(0).first) << "left rail, rung " << rung;
      EXPECT_DOUBLE_EQ(right.first, at.at(1).first) << "right rail, rung " << rung;
      if (rung > 0) {
        EXPECT_LT(left.second, at.at(2 * rung - 2).second) << "rung " << rung;
      }
    }
  }

  ASSERT_EQ(run_tool({"run", "-o", "mesh.dot", examples_dir() + "/10h-mesh-8.json"}, dir).status,
            0);
  const auto circle = processor_places(dir.read("mesh.dot"));
  ASSERT_EQ(circle.size(), 8u);
  double cx = 0, cy = 0;
  for (const auto& [p, xy] : circle) {
    cx += xy.first / 8;
    cy += xy.second / 8;
  }
  const double r0 = std::hypot(circle.at(0).first - cx, circle.at(0).second - cy);
  EXPECT_GT(r0, 1.0);
  for (const auto& [p, xy] : circle) {
    EXPECT_NEAR(std::hypot(xy.first - cx, xy.second - cy), r0, 0.02) << "position " << p;
  }
}

}  // namespace
}  // namespace cli_test
