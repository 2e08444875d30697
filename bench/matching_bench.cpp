// Topology matching's node-order search at its worst: an eight-node fabric in which every node has
// three neighbours, so degrees prune nothing, against a platform list of three-regular eight-node
// graphs of which only the last has the fabric's link pattern. The module's pruned search is
// timed against the exhaustive one it replaced; both go through the list as matching does. The
// built-in list on the reference ladder shows the everyday case.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "coherent/coherent.h"
#include "coherent/topology.h"
#include "exhaustive_matching.h"
#include "matching_fixtures.h"

namespace {

using namespace htfabric;
using namespace matching_fixtures;

constexpr int NON_MATCHING_GRAPHS = 16;

struct Case {
  FabricState fabric{};
  std::vector<std::vector<uint8_t>> graphs;
  std::vector<const uint8_t*> list;
};

bool same_pattern(const Adjacency& a, const Adjacency& b, std::mt19937& random) {
  FabricState state{};
  load_fabric(a, random, &state);
  const std::vector<uint8_t> graph = graph_bytes(b, random);
  exhaustive_matching::load_candidate(graph.data(), &state);
  return search_node_order(0, &state) != 0;
}

// The cube as the fabric; three-regular graphs of other shapes, then the cube renumbered.
Case worst_case() {
  std::mt19937 random(7);
  Adjacency cube(8);
  for (int a = 0; a < 8; ++a)
    for (int bit : {1, 2, 4})
      if ((a ^ bit) > a) cube.join(a, a ^ bit);
  Case c;
  load_fabric(cube, random, &c.fabric);
  while (int(c.graphs.size()) < NON_MATCHING_GRAPHS) {
    const Adjacency other = random_cubic(random);
    if (!same_pattern(cube, other, random)) c.graphs.push_back(graph_bytes(other, random));
  }
  c.graphs.push_back(graph_bytes(relabel(cube, random), random));
  c.list = topology_list(c.graphs);
  return c;
}

// The reference ladder (graph 15) as discovery numbers it, against the built-in list.
Case builtin_ladder() {
  std::mt19937 random(7);
  Adjacency ladder(8);
  for (auto [a, b] :
       {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}})
    ladder.join(a, b);
  Case c;
  load_fabric(ladder, random, &c.fabric);
  for (int i = 0; builtin_topologies()[i] != nullptr; ++i)
    c.list.push_back(builtin_topologies()[i]);
  c.list.push_back(nullptr);
  return c;
}

template <typename Search>
void match(benchmark::State& state, Case (*make)(), Search search) {
  const Case c = make();
  FabricState work = c.fabric;
  int matched = -1;
  for (auto _ : state) {
    matched = exhaustive_matching::first_match(c.list.data(), &work, search);
    benchmark::DoNotOptimize(matched);
  }
  if (matched != int(c.list.size()) - 2 && make == worst_case) {
    state.SkipWithError("the fabric did not match the last graph");
  }
  state.counters["graphs_in_list"] = benchmark::Counter(double(c.list.size() - 1));
  state.counters["searches_per_second"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void pruned(benchmark::State& state, Case (*make)()) {
  match(state, make, search_node_order);
}
void exhaustive(benchmark::State& state, Case (*make)()) {
  match(state, make, exhaustive_matching::search_node_order);
}

BENCHMARK_CAPTURE(pruned, worst_case, worst_case)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(exhaustive, worst_case, worst_case)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pruned, builtin_ladder, builtin_ladder)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(exhaustive, builtin_ladder, builtin_ladder)->Unit(benchmark::kMicrosecond);

}  // namespace
