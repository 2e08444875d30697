// Every built-in graph wired as a physical board, with each of its nodes in turn at position 0 and
// random link numbers: the whole run must find the graph again, number every processor, and leave
// routes and broadcasts that the route verifier accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "coherent/topology.h"
#include "coherent_support.h"
#include "sim/route_verifier.h"

namespace {

using namespace htfabric;
using namespace coherent_test;
using sim::Family;

// Turns each graph into a shuffled cable list, builds a board from it, runs the machine and checks
// what is left behind. wire_graph draws positions and link numbers from one seeded generator, so a
// seed names one wiring. max_degree must pass a graph before wire_graph may use it, since each
// edge takes a link number at both ends. The test stops at the first board that fails.
constexpr int SEEDS_PER_ROOT = 2;

struct Wiring {
  std::vector<Wire> wires;
  std::string description;
};

// Graph node r goes to position 0, the others to random positions; each node's links get
// distinct random link numbers from the family's range.
Wiring wire_graph(const uint8_t* graph, int root, int link_count, uint32_t seed) {
  const int n = graph_node_count(graph);
  std::mt19937 random(seed);
  std::vector<int> position(n);
  std::vector<int> others;
  for (int g = 0; g < n; ++g)
    if (g != root) others.push_back(g);
  std::vector<int> free_positions(n - 1);
  // Positions 1 to n - 1 remain for the other nodes; with one node both lists are empty.
  std::iota(free_positions.begin(), free_positions.end(), 1);
  std::shuffle(free_positions.begin(), free_positions.end(), random);
  position[root] = 0;
  for (size_t i = 0; i < others.size(); ++i) position[others[i]] = free_positions[i];

  std::vector<std::vector<uint8_t>> links(n);
  for (int g = 0; g < n; ++g) {
    for (int l = 0; l < link_count; ++l) links[g].push_back(uint8_t(l));
    std::shuffle(links[g].begin(), links[g].end(), random);
  }
  // Next unused entry of each node's shuffled links. It stays in range only while the node's
  // degree is at most link_count.
  std::vector<size_t> used(n, 0);
  Wiring w;
  std::ostringstream text;
  for (int a = 0; a < n; ++a) {
    // Starting at a + 1 visits each unordered pair once, so an edge becomes one cable, not two.
    for (int b = a + 1; b < n; ++b) {
      if (!graph_is_edge(graph, uint8_t(a), uint8_t(b))) continue;
      const Wire wire{position[a], links[a][used[a]++], position[b], links[b][used[b]++]};
      w.wires.push_back(wire);
      // Without the int casts the uint8_t link numbers would print as characters.
      text << " " << wire.a << "." << int(wire.la) << "-" << wire.b << "." << int(wire.lb);
    }
  }
  w.description = text.str();
  return w;
}

int max_degree(const uint8_t* graph) {
  const int n = graph_node_count(graph);
  int most = 0;
  for (int a = 0; a < n; ++a) {
    int d = 0;
    for (int b = 0; b < n; ++b) d += graph_is_edge(graph, uint8_t(a), uint8_t(b));
    most = std::max(most, d);
  }
  return most;
}

TEST(CoherentProperty, EveryBuiltinGraphIsFoundFromEveryNodeWithAnyLinkNumbers) {
  const uint8_t* const* list = builtin_topologies();
  for (Family family : {Family::F10h, Family::F0Fh}) {
    const int link_count = family == Family::F10h ? 8 : 3;
    for (int index = 0; list[index] != nullptr; ++index) {
      const uint8_t* graph = list[index];
      // With 3 links, full meshes of five or more nodes are skipped (degree 4 and up), while the
      // four-node mesh, degree 3, still runs.
      if (max_degree(graph) > link_count) continue;
      const int n = graph_node_count(graph);
      for (int root = 0; root < n; ++root) {
        for (int rep = 0; rep < SEEDS_PER_ROOT; ++rep) {
          // Distinct for each case: family 10h, graph 14, root 3, rep 1 gives 100000 + 14000 + 30
          // + 1 = 114031.
          const uint32_t seed =
              uint32_t(100000 * (family == Family::F10h ? 1 : 2) + 1000 * index + 10 * root + rep);
          const Wiring wiring = wire_graph(graph, root, link_count, seed);
          SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(index) +
                       ", root " + std::to_string(root) +
                       (family == Family::F10h ? ", family 10h," : ", family 0Fh,") +
                       wiring.description);
          sim::MachineOptions options;
          options.trace = false;
          sim::Machine m(wire_board(family, n, wiring.wires), options);
          const sim::RunResult result = m.run();
          ASSERT_EQ(result.outcome, sim::Outcome::Completed);
          for (const auto& e : result.events) EXPECT_NE(e.severity, uint32_t(SEV_ERROR)) << e.code;
          EXPECT_TRUE(events_with(result.events, EV_TOPOLOGY_UNMATCHED).empty());
          // Which node gets which number depends on the shuffled links, so only the sorted set is
          // compared: 0 to n - 1, without gaps or duplicates.
          std::vector<int> numbers = node_numbers(m);
          std::sort(numbers.begin(), numbers.end());
          std::vector<int> expected(n);
          std::iota(expected.begin(), expected.end(), 0);
          EXPECT_EQ(numbers, expected);
          const sim::VerifyReport report = sim::verify_fabric(m);
          for (const std::string name : {"requests", "responses", "broadcasts"}) {
            // Looked up by name and asserted present, so a missing check fails the test instead of
            // dereferencing end().
            const auto check =
                std::find_if(report.checks.begin(), report.checks.end(),
                             [&](const sim::CheckResult& c) { return c.name == name; });
            ASSERT_NE(check, report.checks.end()) << name;
            EXPECT_TRUE(check->passed)
                << name << ": " << (check->messages.empty() ? "" : check->messages.front());
          }
          // EXPECT failures do not leave the test by themselves; this stops the remaining boards.
          if (HasFailure()) return;  // one board's report is enough to go on
        }
      }
    }
  }
}

}  // namespace
