// What a run left in the machine, read back from the registers and decoded: the nodes and the
// matched topology, the routing tables, the configuration maps, the chains and their devices, the
// links with what both ends were programmed to, and the events. Every report form (text, JSON,
// Graphviz, lspci dump) is rendered from this one view.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_file.h"
#include "cli/engine_view.h"
#include "sim/fabric_readback.h"
#include "sim/family_description.h"
#include "sim/machine.h"
#include "sim/register_codes.h"
#include "sim/route_verifier.h"

namespace htfabric::cli {

struct NodeView {
  int node = 0;
  int position = 0;
  sim::Family family = sim::Family::F10h;
  int model = 0;
  int stepping = 0;
  int cores = 0;          // cores on the processor (F3:E8h bits 13:12, plus 1)
  int counted_cores = 0;  // minus the disabled ones (family 10h F3:190h)
};

// One route field of a routing-table entry: the node itself and/or links.
struct RouteSet {
  bool self = false;
  std::vector<int> links;
};

struct RouteEntryView {
  int destination = 0;
  uint32_t value = 0;
  RouteSet request, response, broadcast;
};

struct NodeRoutesView {
  int node = 0;
  int position = 0;
  std::vector<RouteEntryView> entries;  // destinations 0 to node count - 1
};

struct MapEntryView {
  int index = 0;
  uint32_t value = 0;
  bool enabled = false;
  int secondary = 0, subordinate = 0, node = 0, link = 0;
};

struct NodeMapsView {
  int node = 0;
  int position = 0;
  std::vector<MapEntryView> entries;  // all four
};

// A graph of the topology list set against the fabric discovery found, under the renumbering that
// leaves the fewest differences. Pairs are fabric node numbers.
struct GraphComparison {
  int graph = 0;      // index in the list
  std::string shape;  // built-in graphs only
  int nodes = 0;
  std::vector<int> degrees;                 // largest first
  bool degrees_match = false;               // the same degree sequence as the fabric
  std::vector<int> node_order;              // fabric node -> graph node it would play
  std::vector<std::array<int, 2>> missing;  // linked in the graph, not in the fabric
  std::vector<std::array<int, 2>> extra;    // linked in the fabric, not in the graph
};

struct DiscoveredLinkView {
  int node_a = 0, link_a = 0, node_b = 0, link_b = 0;
};

// Why a fabric fell back to node 0 alone, and what discovery had found.
struct FallbackView {
  bool fell_back = false;
  std::string summary;              // one line: "fell back to node 0 alone: ..."
  std::vector<std::string> causes;  // the links that failed at one end, an exit event, ...
  bool compared = false;            // discovery ran to its end, so the graphs were compared
  std::vector<int> node_positions;  // discovered node n -> position
  std::vector<int> degrees;         // by discovered node
  std::vector<DiscoveredLinkView> links;
  std::vector<GraphComparison> closest;  // graphs with the discovered node count, closest first
  std::vector<int> other_node_counts;    // node counts of the list's other graphs
};

struct TopologyView {
  bool applicable = false;  // the coherent phase ran to its end
  bool matched = false;
  bool builtin_list = true;
  int graph = -1;  // index in the list
  int graph_nodes = 0;
  std::string shape;            // built-in graphs only
  std::vector<int> node_order;  // fabric node -> graph node it plays
  std::string note;             // why nothing is shown as matched
  FallbackView fallback;
  // Graphs of a platform list that break the format, which matching passes over: the graph's
  // index and its first breach.
  struct PassedOver {
    int graph;
    std::string reason;
  };
  std::vector<PassedOver> passed_over;
};

struct DeviceView {
  std::string chain;
  int index = 0;  // 0 next to the processor
  uint32_t id = 0;
  int unit_id = 0;  // base UnitID: the device number it answers at
  int units = 0;
  int upstream_link = 0;                   // master host link bit, read back
  int bus = -1;                            // the chain's secondary bus, -1 when the chain has none
  std::vector<std::string> capabilities;   // in list order, "slave" first when present
  std::map<uint16_t, uint32_t> registers;  // written in the run or changed from reset
};

struct ChainView {
  std::string name;
  int position = 0;  // the processor it hangs off
  int node = -1;     // that processor's node number, -1 when it is not part of the fabric
  int link = 0;
  bool mapped = false;  // a configuration map entry of node 0 covers it
  int secondary = -1, subordinate = -1;
  std::vector<DeviceView> devices;
};

// What a link end's registers and the run say of it (processor ends; a device end has only
// `examined` and `programmed`, and `link_type` stays -1).
struct EndFacts {
  bool examined = false;      // its link control register was written in the run: the module looked
  bool programmed = false;    // its frequency register was written: link programming set this end
  int link_type = -1;         // +18h bits 4:0 (3 coherent, 7 non-coherent ready for use)
  bool failure_flag = false;  // +04h bit 4 still set after the run: the failure did not clear
  int crc_flags = 0;          // +04h bits 9:8
  bool stopped = false;       // +04h bits 7:6: end of chain or transmitter off
  bool failure_reported = false;  // EV_LINK_FAILURE was raised for this end
  bool crc_reported = false;      // EV_LINK_CRC_ERROR was raised for this end
  bool skipped = false;           // the platform's skip_link answered true for this end
};

struct LinkEndView {
  bool device = false;
  // Processor end.
  int position = -1;
  int node = -1;
  int link = -1;
  // Device end.
  std::string chain;
  int device_index = -1;
  int device_link = -1;
  // Programmed values, read back from the hardware.
  int width_in_code = 0, width_out_code = 0;
  int width_in = 0, width_out = 0;  // bits, 0 when the code is not a width
  int freq = 0;                     // frequency index
  uint16_t freq_caps = 0;
  bool has_gang_bit = false;  // family 10h processor ends of links 0 to 3
  bool ganged = false;        // F0:(170h + 4l) bit 0 of those ends
  int held_node = -1;         // the node number the processor holds, in the fabric or not
  EndFacts facts;
};

// A link's state, from its ends' facts (cli/link_state.h derives it).
enum class LinkState : uint8_t { Working, Failed, Skipped, NotConnected, NotReached };
// How a failed link failed: its failure flag stuck (set again when written back), CRC errors, or
// an end turned off (end of chain, transmitter off).
enum class LinkFailure : uint8_t { None, Stuck, Crc, Off };

struct LinkStatus {
  LinkState state = LinkState::Working;
  bool at_a = false,
       at_b = false;  // the ends the state comes from (failed, skipped, not connected)
  LinkFailure failure = LinkFailure::None;  // failed links only
  bool in_use = false;                      // link programming set both ends: the fabric uses it
  std::string reason;  // one sentence for a person, "" for a plain working link
};

struct LinkView {
  bool coherent = true;
  bool ganged = false;  // both ends ganged: one pair stands for sublinks l and l + 4
  LinkEndView a, b;     // a: the end toward node 0 / the processor
  LinkStatus status;
};

// A processor link the board lists with nothing behind it.
struct UnconnectedLinkView {
  LinkEndView end;
  LinkStatus status;  // always not connected
};

struct RegisterValue {
  uint8_t function = 0;
  uint16_t offset = 0;
  uint32_t value = 0;
};

struct ProcessorRegistersView {
  int position = 0;
  int node = -1;                         // -1: not part of the fabric
  std::vector<RegisterValue> registers;  // written in the run or changed from reset
};

struct FabricView {
  std::string board_name;
  std::string board_file;  // "(built-in)" for the default board
  sim::Outcome outcome = sim::Outcome::Completed;
  uint32_t halt_address = 0;
  uint64_t config_accesses = 0;
  int node_count = 1;
  int total_cores = 0;  // F0:60h bits 20:16 of node 0, plus 1
  std::vector<NodeView> nodes;
  std::vector<int> outside_positions;  // processors that are not part of the fabric
  TopologyView topology;
  std::vector<NodeRoutesView> routes;
  std::vector<NodeMapsView> maps;
  bool maps_agree = true;
  std::vector<ChainView> chains;
  std::vector<LinkView> links;
  std::vector<UnconnectedLinkView> unconnected_links;
  std::vector<sim::Event> events;
  sim::VerifyReport verify;
  std::vector<ProcessorRegistersView> processor_registers;
  std::vector<std::string> unexpected;  // accesses the hardware would not expect
  EngineView engine;                    // set by the run, not read back from the machine
};

// `reset` is a machine built from the same board that has not run: the reset values of devices.
FabricView build_fabric_view(const sim::Machine& machine, const sim::Machine& reset,
                             const sim::RunResult& result, const BoardFile& board,
                             const std::string& file_label);

// The fabric's nodes (with what each processor reports of itself) and their routing tables, as
// read back: node_count, nodes and routes of `view`.
void read_nodes(const sim::FabricReadback& fabric, FabricView& view);

// The node itself and the links one route field of a routing-table entry names.
RouteSet decode_route(sim::Family family, uint32_t field);

// Frequency index k in MHz: 200 + 100k up to index 4, 200(k - 1) from 4 to 14; 0 for 15.
int frequency_mhz(int index);
// Width code to bits: 0 -> 8, 1 -> 16, 4 -> 2, 5 -> 4; 0 for any other code.
int width_bits(int code);

const char* outcome_name(sim::Outcome outcome);  // "completed", "not-bootstrap", "halted"

}  // namespace htfabric::cli
