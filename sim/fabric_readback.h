// What a run programmed, read back from the machine's registers the way a debugger reads them (by
// board position, bypassing routes and maps) and decoded: which processor holds which node number,
// routing-table entries, configuration maps, where each chain hangs and what its devices answer
// at, and what both ends of a link were set to. The route verifier checks the fabric from this
// read-back; the tool's report view and the link sweep show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/family_description.h"
#include "sim/machine.h"

namespace sim {

// A routing-table entry. In each route field bit 0 is the node itself and bit l + 1 is link l.
struct RouteEntry {
  uint32_t value = 0;
  uint32_t request = 0;
  uint32_t response = 0;
  uint32_t broadcast = 0;

  uint32_t field(RouteKind kind) const {
    return kind == RouteKind::Request    ? request
           : kind == RouteKind::Response ? response
                                         : broadcast;
  }
};

// A configuration map entry: the bus range it sends to a node's link.
struct MapEntry {
  uint32_t value = 0;
  bool enabled = false;
  uint8_t secondary = 0;
  uint8_t subordinate = 0;
  uint8_t node = 0;
  uint8_t link = 0;
};

// One end of a link as it was programmed: a processor link or a device's link.
struct LinkEnd {
  uint8_t width_in_code = 0;  // the selected input and output width codes
  uint8_t width_out_code = 0;
  uint8_t freq = 0;  // selected frequency index
  uint16_t freq_caps = 0;
  bool has_gang_bit = false;  // a processor end whose family tells ganged links 0 to 3
  bool ganged = false;
  bool written = false;  // its link control or frequency register was written during the run
  bool control_written = false;    // its link control register was written during the run
  bool frequency_written = false;  // its frequency register was written (link programming)
  // The link's condition, from its link control register (processor and device ends alike) and,
  // for a processor end, its link type register.
  bool failure_flag = false;  // link failure, still set
  uint8_t crc_flags = 0;
  bool stopped = false;   // end of chain or transmitter off
  uint8_t link_type = 0;  // processor ends: +18h bits 4:0
};

// What a processor reports of itself in function 3.
struct ProcessorIdentity {
  uint8_t model = 0;  // F3:FCh extended and base model
  uint8_t stepping = 0;
  uint8_t cores = 0;          // F3:E8h: cores on the processor
  uint8_t enabled_cores = 0;  // less those its family's disabled-core mask turns off
};

// What a chain device reports of itself.
struct DeviceIdentity {
  uint32_t id = 0;
  uint8_t unit_id = 0;     // base UnitID: the device number it answers at
  bool has_slave = false;  // it has a slave capability (and so link registers)
  // From the slave capability; where it has none, what the board says.
  uint8_t units = 0;
  uint8_t upstream_link = 0;  // master host link: the device's link toward the processor
};

// What a processor link's own registers say about it after the run.
struct ProcessorLinkState {
  uint8_t type = 0;               // link type code (+18h bits 4:0): 3 coherent, 7 non-coherent
  bool stopped = false;           // end of chain or transmitter off (+04h bits 7:6)
  bool failed = false;            // the failure flag (+04h bit 4) still set
  uint8_t secondary = 0;          // the link's secondary bus (+14h bits 15:8)
  bool carries_chain() const;     // non-coherent, running and not failed
  bool carries_coherent() const;  // coherent, running and not failed
};

// The processor link a chain hangs off.
struct ChainHost {
  int position = -1;  // -1: the chain is attached nowhere
  uint8_t link = 0;
};

class FabricReadback {
 public:
  explicit FabricReadback(const Machine& machine);

  const Machine& machine() const { return m_; }

  // Node 0's F0:60h: the nodes of the fabric and the cores in it.
  int node_count() const { return node_count_; }
  int total_cores() const;

  // The processor of each node number from 0 upward: position 0 for node 0, then for node n the
  // lowest position that holds n. The list ends before node_count() where a number is held by no
  // processor or by one already listed.
  const std::vector<int>& node_positions() const { return node_positions_; }
  int node_of(int position) const;  // by node_positions(); -1 for a processor outside the fabric
  ProcessorIdentity identity(int position) const;

  // The far end of a processor link when traffic passes over it to another processor (as the
  // machine routes), and every processor reached from position 0 that way, breadth first.
  std::optional<std::pair<int, uint8_t>> far_end(int position, uint8_t link) const;
  std::vector<int> reachable_positions() const;

  RouteEntry route_entry(int position, int destination) const;
  MapEntry map_entry(int position, int index) const;
  // Node 0's first enabled map entry that sends a bus range to (node, link).
  std::optional<MapEntry> map_to(int node, uint8_t link) const;

  ChainHost chain_host(const std::string& chain) const;
  DeviceIdentity device(const std::string& chain, int index) const;

  LinkEnd processor_end(int position, uint8_t link) const;
  ProcessorLinkState processor_link_state(int position, uint8_t link) const;
  // nullopt for a device without a slave capability: it has no link registers.
  std::optional<LinkEnd> device_end(const std::string& chain, int index, uint8_t link) const;

 private:
  const FamilyDescription& family(int position) const;

  const Machine& m_;
  int node_count_ = 1;
  std::vector<int> node_positions_;
};

}  // namespace sim
