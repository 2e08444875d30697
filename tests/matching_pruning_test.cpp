// The pruned node-order search against the exhaustive one on random fabrics and random platform
// lists: for every candidate graph both give the same answer and the same node order, and
// matching on the whole list takes the same graph with the same order and writes the same routes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coherent/coherent.h"
#include "coherent/topology.h"
#include "exhaustive_matching.h"
#include "family/family_ops.h"
#include "matching_fixtures.h"

namespace {

using namespace htfabric;
using namespace matching_fixtures;

struct RouteWrite {
  uint8_t node, destination, request, response;
  uint32_t broadcast;
  bool operator==(const RouteWrite&) const = default;
};

std::vector<RouteWrite> g_writes;
int g_unmatched = 0;

void record_full_route(uint8_t node, uint8_t destination, uint8_t request, uint8_t response,
                       uint32_t broadcast, const FamilyOps*) {
  g_writes.push_back({node, destination, request, response, broadcast});
}
void ignore_enable_routing(uint8_t, const FamilyOps*) {}
void count_unmatched(uint32_t, uint32_t code, const EventRecord*) {
  if (code == EV_TOPOLOGY_UNMATCHED) ++g_unmatched;
}

std::vector<uint8_t> order_of(const FabricState& state) {
  return std::vector<uint8_t>(state.node_order, state.node_order + state.last_node + 1);
}

class MatchingPruning : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&ops_, 0, sizeof ops_);
    ops_.max_links = 8;
    ops_.max_nodes = 8;
    ops_.write_full_route = record_full_route;
    ops_.enable_routing = ignore_enable_routing;
    std::memset(&config_, 0, sizeof config_);
    config_.notify_event = count_unmatched;
    std::memset(&fabric_, 0, sizeof fabric_);
    fabric_.config = &config_;
    fabric_.ops = &ops_;
  }

  // Left-over node orders from earlier attempts must not matter: both searches start from the
  // same random ones.
  void scramble_order(FabricState* state) {
    for (uint8_t& g : state->node_order) g = uint8_t(random_() % 8);
  }

  void expect_same_search(const uint8_t* graph) {
    if (graph_node_count(graph) != fabric_.last_node + 1) return;
    FabricState pruned = fabric_;
    exhaustive_matching::load_candidate(graph, &pruned);
    scramble_order(&pruned);
    FabricState exhaustive = pruned;
    const bool found = exhaustive_matching::search_node_order(0, &exhaustive);
    ASSERT_EQ(search_node_order(0, &pruned) != 0, found);
    if (found) {
      EXPECT_EQ(order_of(pruned), order_of(exhaustive));
    }
  }

  // Matching on the whole list takes the graph the exhaustive search takes first, with its node
  // order, and writes the routes that graph alone gives.
  void expect_same_match(const std::vector<std::vector<uint8_t>>& graphs) {
    const std::vector<const uint8_t*> list = topology_list(graphs);
    for (const auto& graph : graphs) expect_same_search(graph.data());

    FabricState reference = fabric_;
    const int first = exhaustive_matching::first_match(list.data(), &reference,
                                                       exhaustive_matching::search_node_order);

    auto match = [&](const std::vector<const uint8_t*>& topologies, FabricState* state) {
      g_writes.clear();
      g_unmatched = 0;
      config_.topologies = topologies.data();
      match_topology(state);
      return g_writes;
    };
    FabricState matched = fabric_;
    const std::vector<RouteWrite> writes = match(list, &matched);
    if (first < 0) {
      EXPECT_EQ(g_unmatched, 1);
      EXPECT_TRUE(writes.empty());
      return;
    }
    EXPECT_EQ(g_unmatched, 0);
    EXPECT_EQ(order_of(matched), order_of(reference));
    FabricState alone = fabric_;
    EXPECT_EQ(writes, match({list[first], nullptr}, &alone));
  }

  std::mt19937 random_{0};
  FamilyOps ops_;
  PlatformConfig config_;
  FabricState fabric_;
};

TEST_F(MatchingPruning, AgreesWithTheExhaustiveSearchOnRandomFabricsAndLists) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    random_.seed(seed);
    const int n = 1 + int(random_() % 8);
    const double density = std::uniform_real_distribution<double>(0.1, 0.9)(random_);
    const Adjacency fabric = random_adjacency(random_, n, density);
    load_fabric(fabric, random_, &fabric_, 0.2);

    // Renumbered copies of the fabric, copies with one pair flipped (same count, no match), random
    // graphs of the fabric's node count and of other counts, in random order.
    std::vector<std::vector<uint8_t>> graphs;
    const int count = 1 + int(random_() % 10);
    for (int i = 0; i < count; ++i) {
      switch (random_() % 4) {
        case 0:
          graphs.push_back(graph_bytes(relabel(fabric, random_), random_));
          break;
        case 1: {
          Adjacency near_miss = relabel(fabric, random_);
          if (n > 1) {
            const int a = int(random_() % n), b = (a + 1 + int(random_() % (n - 1))) % n;
            near_miss.links[a][b] = near_miss.links[b][a] = uint8_t(!near_miss.links[a][b]);
          }
          graphs.push_back(graph_bytes(near_miss, random_));
          break;
        }
        case 2:
          graphs.push_back(graph_bytes(random_adjacency(random_, n, density), random_));
          break;
        default:
          graphs.push_back(
              graph_bytes(random_adjacency(random_, 1 + int(random_() % 8), density), random_));
      }
    }
    expect_same_match(graphs);
    if (HasFailure()) return;
  }
}

TEST_F(MatchingPruning, AgreesOnListsOfEightNodeGraphsThatAllHaveDegreeThree) {
  // Degrees prune nothing here, so the exhaustive search goes through up to 8! complete orders
  // for every graph that does not match.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    random_.seed(seed);
    load_fabric(random_cubic(random_), random_, &fabric_);
    std::vector<std::vector<uint8_t>> graphs;
    for (int i = 0; i < 12; ++i) graphs.push_back(graph_bytes(random_cubic(random_), random_));
    expect_same_match(graphs);
    if (HasFailure()) return;
  }
}

TEST_F(MatchingPruning, AgreesWhenTheCallerHasAlreadyPlacedSomeNodes) {
  // A search entered at a depth other than 0 keeps the caller's choices below it, agreeing or not.
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    random_.seed(seed);
    const int n = 2 + int(random_() % 7);
    const Adjacency fabric = random_adjacency(random_, n, 0.5);
    load_fabric(fabric, random_, &fabric_);
    const std::vector<uint8_t> graph = graph_bytes(relabel(fabric, random_), random_);
    FabricState pruned = fabric_;
    exhaustive_matching::load_candidate(graph.data(), &pruned);
    // Half of the time the caller's nodes are placed as in a real match, else at random.
    FabricState solved = pruned;
    ASSERT_TRUE(exhaustive_matching::search_node_order(0, &solved));
    for (int f = 0; f < n; ++f) {
      pruned.node_order[f] = random_() % 2 ? solved.node_order[f] : uint8_t(random_() % n);
    }
    FabricState exhaustive = pruned;
    const uint8_t depth = uint8_t(random_() % (n + 1));
    const bool found = exhaustive_matching::search_node_order(depth, &exhaustive);
    ASSERT_EQ(search_node_order(depth, &pruned) != 0, found);
    if (found) {
      EXPECT_EQ(order_of(pruned), order_of(exhaustive));
    }
  }
}

}  // namespace
