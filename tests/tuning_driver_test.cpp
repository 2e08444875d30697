// The tuning driver: which family operations it calls, with which masks, in which order, and what
// the two platform hooks leave out. The family operations are recording stand-ins, so no hardware
// is involved.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/fabric_state.h"
#include "family/family_ops.h"
#include "tuning/tuning.h"

namespace {

using htfabric::FabricState;
using htfabric::FamilyOps;
using htfabric::PORT_IO;
using htfabric::PORT_PROCESSOR;
using htfabric::PortRecord;

std::vector<std::string> calls;
bool custom_traffic_answer = false;
std::set<uint8_t> custom_buffers_nodes;

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

void record_distribute(uint32_t mask0, uint32_t mask1, const FamilyOps*) {
  calls.push_back("distribute " + hex(mask0) + " " + hex(mask1));
}
void record_tune_buffers(uint8_t node, FabricState*, const FamilyOps*) {
  calls.push_back("tune_buffers " + std::to_string(node));
}
uint8_t answer_custom_traffic() {
  calls.push_back("custom_traffic");
  return custom_traffic_answer ? 1 : 0;
}
uint8_t answer_custom_buffers(uint8_t node) {
  calls.push_back("custom_buffers " + std::to_string(node));
  return custom_buffers_nodes.count(node) ? 1 : 0;
}

struct Pair {
  uint8_t near_kind, near_node, near_link, far_kind, far_node, far_link;
};

constexpr Pair coherent(uint8_t near_link, uint8_t far_link, uint8_t far_node = 1) {
  return Pair{PORT_PROCESSOR, 0, near_link, PORT_PROCESSOR, far_node, far_link};
}
// A chain's first pair: the processor end, then the device.
constexpr Pair chain_start(uint8_t node, uint8_t link) {
  return Pair{PORT_PROCESSOR, node, link, PORT_IO, node, 0};
}
// A chain pair further out: two device ends.
constexpr Pair chain_inner(uint8_t node) {
  return Pair{PORT_IO, node, 1, PORT_IO, node, 0};
}

// A hook given as nullopt is not installed; custom_buffers answers true for the nodes listed.
struct Row {
  std::string name;
  uint8_t last_node;
  std::vector<Pair> pairs;
  std::optional<bool> custom_traffic;
  std::optional<std::set<uint8_t>> custom_buffers;
  std::vector<std::string> expected;
};

constexpr auto NONE = std::nullopt;

PortRecord end_record(uint8_t kind, uint8_t node, uint8_t link) {
  PortRecord r{};
  r.kind = kind;
  r.node = node;
  r.link = link;
  return r;
}

TEST(TuneFabric, CallsAndMasks) {
  const std::vector<Row> rows = {
      {"one node: buffers of node 0 only", 0, {}, NONE, NONE, {"tune_buffers 0"}},
      {"one node, custom_buffers(0) true",
       0,
       {chain_start(0, 2)},
       NONE,
       {{0}},
       {"custom_buffers 0"}},
      {"two nodes joined by one link: nothing to distribute",
       1,
       {coherent(0, 0), chain_start(0, 2)},
       NONE,
       NONE,
       {"tune_buffers 0", "tune_buffers 1"}},
      // Bit `link` of each pair's first record in mask0, of its second record in mask1:
      // links 0 and 1 of node 0 give 03h, links 0 and 2 of node 1 give 05h.
      {"two nodes, pairs (0,0)-(1,0) and (0,1)-(1,2), chain pairs passed over",
       1,
       {coherent(0, 0), coherent(1, 2), chain_start(0, 2), chain_inner(0), chain_start(1, 1)},
       NONE,
       NONE,
       {"distribute 03 05", "tune_buffers 0", "tune_buffers 1"}},
      // Two unmerged sublinks count as two pairs: links 1 and 5 give 22h, links 2 and 6 give 44h.
      {"two nodes, unmerged sublinks of one link",
       1,
       {coherent(1, 2), coherent(5, 6)},
       NONE,
       NONE,
       {"distribute 22 44", "tune_buffers 0", "tune_buffers 1"}},
      {"custom_traffic true: no distribution, buffers as usual",
       1,
       {coherent(0, 0), coherent(1, 2)},
       true,
       NONE,
       {"custom_traffic", "tune_buffers 0", "tune_buffers 1"}},
      {"custom_traffic false: distribution first, then each node asked and tuned",
       1,
       {coherent(0, 0), coherent(1, 2)},
       false,
       {{}},
       {"custom_traffic", "distribute 03 05", "custom_buffers 0", "tune_buffers 0",
        "custom_buffers 1", "tune_buffers 1"}},
      {"three nodes: no distribution though two links join nodes 0 and 1",
       2,
       {coherent(0, 0), coherent(1, 1), coherent(2, 0, 2)},
       NONE,
       NONE,
       {"tune_buffers 0", "tune_buffers 1", "tune_buffers 2"}},
      {"four nodes, custom_buffers true for node 1 only",
       3,
       {coherent(0, 0), coherent(1, 0, 2)},
       NONE,
       {{1}},
       {"custom_buffers 0", "tune_buffers 0", "custom_buffers 1", "custom_buffers 2",
        "tune_buffers 2", "custom_buffers 3", "tune_buffers 3"}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FamilyOps ops{};
    ops.distribute_traffic = record_distribute;
    ops.tune_buffers = record_tune_buffers;
    PlatformConfig config{};
    config.custom_traffic = row.custom_traffic ? answer_custom_traffic : nullptr;
    config.custom_buffers = row.custom_buffers ? answer_custom_buffers : nullptr;
    custom_traffic_answer = row.custom_traffic.value_or(false);
    custom_buffers_nodes = row.custom_buffers.value_or(std::set<uint8_t>{});

    auto state = std::make_unique<FabricState>();
    state->config = &config;
    state->ops = &ops;
    state->last_node = row.last_node;
    state->link_count = static_cast<uint8_t>(row.pairs.size());
    for (size_t k = 0; k < row.pairs.size(); ++k) {
      const Pair& p = row.pairs[k];
      state->ports[2 * k] = end_record(p.near_kind, p.near_node, p.near_link);
      state->ports[2 * k + 1] = end_record(p.far_kind, p.far_node, p.far_link);
    }

    calls.clear();
    htfabric::tune_fabric(state.get());
    EXPECT_EQ(calls, row.expected);
  }
}

}  // namespace
