// The run's working records: one FabricState per call of fabric_init, holding every link of the
// fabric as a pair of PortRecord ends, the discovery and candidate-graph matrices, the node
// renumbering found by matching, and the bus cursors of the chain phase.
#pragma once

#include <stdint.h>

#include "core/htfabric.h"
#include "hw/config_access.h"

namespace htfabric {

struct FamilyOps;

constexpr uint8_t MAX_NODES = 8;
constexpr uint8_t MAX_PORT_PAIRS = 64;
constexpr uint8_t MAX_LINKS = 8;  // links 0 to 7 of a node at most (four and their second sublinks)
constexpr uint8_t BUS_MAPS_PER_NODE = 4;
constexpr uint8_t LINK_ABSENT = 0xFF;  // "no link" in an event record (node 0's own tests)

constexpr uint8_t PORT_PROCESSOR = 0;  // an end on a processor node
constexpr uint8_t PORT_IO = 1;         // an end on a device of a non-coherent chain
// Discovery's mark on the far end of a pair whose far end showed a failure: the pair is taken out
// before discovery returns, so no later phase meets it.
constexpr uint8_t PORT_FAILED = 2;

// One end of a link. Pair k is ports[2k] (near end, A) and ports[2k + 1] (far end, B).
// The 32-bit and 16-bit fields come first, so that the record has no padding (20 bytes).
struct PortRecord {
  ConfigAddress address;      // processor: link register block; device: link capability header
  uint16_t freq_caps;         // bit k: frequency index k supported
  uint16_t common_freq_caps;  // both ends and the platform limit ANDed
  uint8_t kind;
  uint8_t link;           // processor: link 0 to 7 (4 to 7 second sublinks); device: link 0 or 1
  uint8_t node;           // processor: its node; device: the node whose link starts the chain
  uint8_t host_link;      // device only: the link of `node` that starts the chain
  uint8_t host_depth;     // device only: position in the chain, 0 next to the processor
  uint8_t ganged;         // 1 when merged from two sublink pairs
  uint8_t sel_width_in;   // bits
  uint8_t sel_width_out;  // bits
  uint8_t sel_freq;       // frequency index 0 to 15
  uint8_t max_width_in;
  uint8_t max_width_out;
};
static_assert(sizeof(PortRecord) == 20, "a PortRecord without padding");

// A configuration map entry given out by the chain phase: the chain's bus range and the node and
// link that own it. The checked entry compares every node's entry, and the link's secondary bus,
// with it.
struct BusMapRecord {
  uint8_t node;
  uint8_t link;
  uint8_t secondary_bus;
  uint8_t subordinate_bus;
  uint8_t walk;  // how the chain was enumerated: one of the CHAIN_WALK_ values
};

constexpr uint8_t CHAIN_WALK_MANUAL = 0;  // by the platform's manual chain list
// Automatically, and the walk ended where no device answered, with no event: no device may be
// left answering at UnitID 0.
constexpr uint8_t CHAIN_WALK_OPEN_END = 1;
// Automatically, and the walk ended with an event that says why (a device may be left there).
constexpr uint8_t CHAIN_WALK_ENDED_BY_EVENT = 2;

struct FabricState {
  const PlatformConfig* config;
  uint8_t last_node;   // the fabric has last_node + 1 nodes
  uint8_t link_count;  // valid port pairs
  uint8_t node_limit;  // smallest node capacity seen so far
  PortRecord ports[2 * MAX_PORT_PAIRS];
  uint8_t node_degree[MAX_NODES];
  uint8_t fabric_links[MAX_NODES][MAX_NODES];
  uint8_t graph_degree[MAX_NODES];
  uint8_t graph_links[MAX_NODES][MAX_NODES];
  uint8_t node_order[MAX_NODES];          // fabric node -> graph node it plays
  uint8_t node_order_inverse[MAX_NODES];  // graph node -> fabric node
  // Discovery's: 0, or node n's link l showed a failure that no event has named yet (the link's
  // other end has not been come to), and then check_link_failure's answer for it.
  uint8_t failed_ends[MAX_NODES][MAX_LINKS];
  uint8_t next_bus;
  uint8_t bus_maps_used;
  uint8_t core_total;                 // the fabric's cores, as completion wrote them
  uint8_t routing_enabled;            // bit n: the run switched node n to its routing table
  const TopologyGraph* routes_graph;  // the graph the final routes came from; null after a fallback
  BusMapRecord bus_maps[BUS_MAPS_PER_NODE];  // entries 0 to bus_maps_used - 1
  const FamilyOps* ops;
};

}  // namespace htfabric
