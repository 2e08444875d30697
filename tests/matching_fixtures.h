// Random fabrics and topology graphs for matching: adjacency matrices, their relabelings, random
// three-regular eight-node graphs, well-formed graph byte strings with random routes, and a
// FabricState filled as discovery leaves it. Shared by the matching property test and the
// matching benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/fabric_state.h"

namespace matching_fixtures {

struct Adjacency {
  int n = 0;
  std::vector<std::vector<uint8_t>> links;  // symmetric, zero diagonal

  explicit Adjacency(int nodes) : n(nodes), links(nodes, std::vector<uint8_t>(nodes, 0)) {}
  void join(int a, int b) { links[a][b] = links[b][a] = 1; }
  std::vector<int> neighbours(int a) const {
    std::vector<int> out;
    for (int b = 0; b < n; ++b)
      if (links[a][b]) out.push_back(b);
    return out;
  }
};

inline Adjacency random_adjacency(std::mt19937& random, int n, double link_probability) {
  Adjacency g(n);
  std::bernoulli_distribution linked(link_probability);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (linked(random)) g.join(a, b);
  return g;
}

// A random simple graph on eight nodes in which every node has three neighbours: 24 link ends
// paired at random until the pairing has no loop and no parallel link.
inline Adjacency random_cubic(std::mt19937& random) {
  for (;;) {
    std::vector<int> ends;
    for (int a = 0; a < 8; ++a) ends.insert(ends.end(), 3, a);
    std::shuffle(ends.begin(), ends.end(), random);
    Adjacency g(8);
    bool simple = true;
    for (size_t i = 0; i < ends.size() && simple; i += 2) {
      const int a = ends[i], b = ends[i + 1];
      simple = a != b && !g.links[a][b];
      if (simple) g.join(a, b);
    }
    if (simple) return g;
  }
}

// The same graph with its nodes renumbered at random.
inline Adjacency relabel(const Adjacency& g, std::mt19937& random) {
  std::vector<int> to(g.n);
  std::iota(to.begin(), to.end(), 0);
  std::shuffle(to.begin(), to.end(), random);
  Adjacency h(g.n);
  for (int a = 0; a < g.n; ++a)
    for (int b = 0; b < g.n; ++b)
      if (g.links[a][b]) h.links[to[a]][to[b]] = 1;
  return h;
}

// A topology graph with this link pattern. Every route and broadcast bit names a linked node, so
// the graph is well formed unless a node of a larger graph has no link at all.
inline std::vector<uint8_t> graph_bytes(const Adjacency& g, std::mt19937& random) {
  const int n = g.n;
  std::vector<uint8_t> bytes(1 + 2 * n * n, 0);
  bytes[0] = uint8_t(n);
  for (int a = 0; a < n; ++a) {
    const std::vector<int> near = g.neighbours(a);
    uint8_t near_bits = 0;
    for (int k : near) near_bits = uint8_t(near_bits | (1u << k));
    for (int b = 0; b < n; ++b) {
      uint8_t& broadcast = bytes[1 + 2 * (a * n + b)];
      uint8_t& route = bytes[2 + 2 * (a * n + b)];
      if (a == b) {
        broadcast = near_bits;
        route = 0xFF;
        continue;
      }
      broadcast = uint8_t(near_bits & random());
      auto pick = [&] {
        if (g.links[a][b]) return b;
        return near.empty() ? a : near[random() % near.size()];
      };
      const int request = pick();
      const int response = pick();
      route = uint8_t(response << 4 | request);
    }
  }
  return bytes;
}

// The fabric as discovery leaves it: a recorded pair for every pair of linked nodes (and now and
// then a second, parallel one), random link numbers, node degrees and the adjacency matrix.
inline void load_fabric(const Adjacency& g, std::mt19937& random, htfabric::FabricState* state,
                        double parallel_probability = 0.0) {
  using namespace htfabric;
  state->last_node = uint8_t(g.n - 1);
  state->link_count = 0;
  std::memset(state->node_degree, 0, sizeof state->node_degree);
  std::memset(state->fabric_links, 0, sizeof state->fabric_links);
  std::vector<std::vector<uint8_t>> free_links(g.n);
  for (auto& links : free_links) {
    links.resize(8);
    std::iota(links.begin(), links.end(), uint8_t(0));
    std::shuffle(links.begin(), links.end(), random);
  }
  auto record = [&](int a, int b) {
    if (free_links[a].empty() || free_links[b].empty()) return;
    PortRecord& near_end = state->ports[2 * state->link_count];
    PortRecord& far_end = state->ports[2 * state->link_count + 1];
    near_end = PortRecord{};
    far_end = PortRecord{};
    near_end.kind = far_end.kind = PORT_PROCESSOR;
    near_end.node = uint8_t(a);
    near_end.link = free_links[a].back();
    far_end.node = uint8_t(b);
    far_end.link = free_links[b].back();
    free_links[a].pop_back();
    free_links[b].pop_back();
    ++state->link_count;
  };
  for (int a = 0; a < g.n; ++a) {
    for (int b = a + 1; b < g.n; ++b) {
      if (!g.links[a][b]) continue;
      record(a, b);
      state->fabric_links[a][b] = state->fabric_links[b][a] = 1;
      ++state->node_degree[a];
      ++state->node_degree[b];
    }
  }
  // Second links between the same nodes, with the link numbers left over once every pair of
  // nodes has its first.
  std::bernoulli_distribution parallel(parallel_probability);
  for (int a = 0; a < g.n; ++a) {
    for (int b = a + 1; b < g.n; ++b) {
      if (g.links[a][b] && parallel(random)) record(a, b);
    }
  }
}

// A NULL-terminated list of the graphs' byte strings.
inline std::vector<const uint8_t*> topology_list(const std::vector<std::vector<uint8_t>>& graphs) {
  std::vector<const uint8_t*> list;
  for (const auto& g : graphs) list.push_back(g.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace matching_fixtures
