/*
 * Decodes the registers of a simulated machine into plain structs that describe nodes, routes, bus
 * maps, links and devices. Board positions and node numbers are different things here: the
 * constructor builds the list that joins them, and node_of searches it. Registers are read through
 * the machine by position, with a link's register block located by its link number, while chain
 * devices are addressed by chain name and index. The node list is filled at construction, so build
 * the object after the run it is to report on.
 */
#include "sim/fabric_readback.h"

#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"

namespace sim {
namespace {

namespace nr = htfabric::node_reg;
namespace lb = htfabric::link_block;
namespace dv = htfabric::device;

// The two width codes of a link control register's width selection (input 26:24, output 30:28).
void put_widths(uint32_t selection, LinkEnd& e) {
  // The selection starts at register bit 24, so the output code sits at its bits 6:4. A selection
  // of 31h gives input code 1 and output code 3.
  e.width_in_code = static_cast<uint8_t>(selection & 7u);
  e.width_out_code = static_cast<uint8_t>((selection >> 4) & 7u);
}

}  // namespace

FabricReadback::FabricReadback(const Machine& machine) : m_(machine) {
  // The field holds the count less one: a reading of 3 means four nodes.
  node_count_ = static_cast<int>(nr::NODE_COUNT.get(m_.reg(0, nr::F0, nr::NODE_ID))) + 1;
  for (int n = 0; n < node_count_; ++n) {
    const int p = n == 0 ? 0 : m_.position_of_node(static_cast<uint8_t>(n));
    // Stops at the first node that has no position or whose position is already listed, which
    // keeps the list free of gaps and duplicates. It can therefore be shorter than node_count_.
    // The node_of call searches the list as built so far.
    if (p < 0 || node_of(p) >= 0) break;
    node_positions_.push_back(p);
  }
}

const FamilyDescription& FabricReadback::family(int position) const {
  return family_description(m_.board().processors.at(static_cast<size_t>(position)).family);
}

int FabricReadback::total_cores() const {
  return static_cast<int>(nr::CORE_COUNT.get(m_.reg(0, nr::F0, nr::NODE_ID))) + 1;
}

// Gives -1 for a position that took no node number; callers must test for that before using the
// result as a node.
int FabricReadback::node_of(int position) const {
  for (size_t n = 0; n < node_positions_.size(); ++n) {
    if (node_positions_[n] == position) return static_cast<int>(n);
  }
  return -1;
}

ProcessorIdentity FabricReadback::identity(int position) const {
  ProcessorIdentity id;
  const uint32_t signature = m_.reg(position, nr::F3, nr::CPUID_FAMILY_MODEL);
  id.model = static_cast<uint8_t>((nr::EXTENDED_MODEL.get(signature) << nr::MODEL_EXTENDED_SHIFT) |
                                  nr::BASE_MODEL.get(signature));
  id.stepping = static_cast<uint8_t>(nr::STEPPING.get(signature));
  // This field too is a count less one, hence the added 1.
  id.cores = static_cast<uint8_t>(
      nr::CORES_ON_NODE.get(m_.reg(position, nr::F3, nr::NB_CAPABILITIES)) + 1);
  id.enabled_cores = id.cores;
  if (family(position).has_disabled_cores) {
    const uint32_t disabled =
        nr::DISABLED_CORE_MASK.get(m_.reg(position, nr::F3, nr::DISABLED_CORES));
    // Mask bits at or above the core count are ignored. With 2 cores and a mask of 0Ah, only bit 1
    // counts and one core stays enabled.
    for (unsigned i = 0; i < id.cores; ++i) {
      if ((disabled >> i) & 1u) --id.enabled_cores;
    }
  }
  return id;
}

std::optional<std::pair<int, uint8_t>> FabricReadback::far_end(int position, uint8_t link) const {
  return m_.coherent_far_end(position, link);
}

// Breadth-first walk from position 0 along coherent links. The queue is also the result, so
// positions come out in order of discovery, each once because it is marked when queued. The loop
// goes by index since push_back may move the elements. The board needs at least one processor.
std::vector<int> FabricReadback::reachable_positions() const {
  std::vector<bool> reached(static_cast<size_t>(m_.processor_count()), false);
  std::vector<int> queue = {0};
  reached[0] = true;
  for (size_t i = 0; i < queue.size(); ++i) {
    for (uint8_t l = 0; l < family(queue[i]).link_count; ++l) {
      const auto next = far_end(queue[i], l);
      if (next && !reached[static_cast<size_t>(next->first)]) {
        reached[static_cast<size_t>(next->first)] = true;
        queue.push_back(next->first);
      }
    }
  }
  return queue;
}

// The destination picks the register, and the family picks how route_field splits its value. The
// raw value is kept beside the decoded fields.
RouteEntry FabricReadback::route_entry(int position, int destination) const {
  const FamilyDescription& f = family(position);
  RouteEntry e;
  e.value = m_.reg(position, nr::ROUTE_ENTRIES.function,
                   nr::ROUTE_ENTRIES.reg(static_cast<unsigned>(destination)));
  e.request = route_field(f, RouteKind::Request, e.value);
  e.response = route_field(f, RouteKind::Response, e.value);
  e.broadcast = route_field(f, RouteKind::Broadcast, e.value);
  return e;
}

// The fields are decoded even when the entry is disabled, so look at enabled before relying on the
// others.
MapEntry FabricReadback::map_entry(int position, int index) const {
  MapEntry e;
  e.value =
      m_.reg(position, nr::CONFIG_MAPS.function, nr::CONFIG_MAPS.reg(static_cast<unsigned>(index)));
  e.enabled = nr::MAP_ENABLE.get(e.value) == nr::MAP_ENABLED;
  e.secondary = static_cast<uint8_t>(nr::MAP_SECONDARY_BUS.get(e.value));
  e.subordinate = static_cast<uint8_t>(nr::MAP_SUBORDINATE_BUS.get(e.value));
  e.node = static_cast<uint8_t>(nr::MAP_NODE.get(e.value));
  e.link = static_cast<uint8_t>(nr::MAP_LINK.get(e.value));
  return e;
}

// Searches the maps of position 0 and returns the lowest-numbered enabled match. The bus range is
// not examined: an entry whose secondary bus lies above its subordinate bus is still returned.
std::optional<MapEntry> FabricReadback::map_to(int node, uint8_t link) const {
  for (int i = 0; i < nr::CONFIG_MAPS.count; ++i) {
    const MapEntry e = map_entry(0, i);
    if (e.enabled && e.node == node && e.link == link) return e;
  }
  return std::nullopt;
}

// The first match in position order, then list order, wins. The name must not be empty, because a
// link that leads to no chain holds an empty name and would match. With no match the result is a
// default ChainHost, which callers recognise by a negative position.
ChainHost FabricReadback::chain_host(const std::string& chain) const {
  const Board& b = m_.board();
  for (size_t p = 0; p < b.processors.size(); ++p) {
    for (const ProcessorLink& l : b.processors[p].links) {
      if (l.chain == chain) return {static_cast<int>(p), l.link};
    }
  }
  return {};
}

DeviceIdentity FabricReadback::device(const std::string& chain, int index) const {
  DeviceIdentity d;
  d.id = m_.device_reg(chain, index, dv::ID);
  d.unit_id = m_.device_unit_id(chain, index);
  // A negative offset means the device has no slave capability. Unit count and upstream link
  // normally come from that capability's header, so without it they are taken from the board's
  // description, where at() throws on an unknown chain or index.
  const int slave = m_.device_capability_offset(chain, index, "slave");
  d.has_slave = slave >= 0;
  if (d.has_slave) {
    const uint32_t header = m_.device_reg(chain, index, static_cast<uint16_t>(slave));
    d.units = static_cast<uint8_t>(dv::UNIT_COUNT.get(header));
    d.upstream_link = static_cast<uint8_t>(dv::MASTER_HOST_LINK.get(header));
  } else {
    const Device& desc = m_.board().chains.at(chain).devices.at(static_cast<size_t>(index));
    d.units = desc.units;
    d.upstream_link = desc.upstream_link;
  }
  return d;
}

LinkEnd FabricReadback::processor_end(int position, uint8_t link) const {
  LinkEnd e;
  // A link's registers need both a function and a base offset, so each read below uses the pair
  // from block_place rather than a fixed function.
  const lb::BlockPlace block = lb::block_place(link);
  const auto control_reg = static_cast<uint16_t>(block.reg + lb::LINK_CONTROL);
  const auto frequency_reg = static_cast<uint16_t>(block.reg + lb::LINK_FREQUENCY);
  const uint32_t frequency = m_.reg(position, block.function, frequency_reg);
  const uint32_t control = m_.reg(position, block.function, control_reg);
  put_widths(lb::WIDTH_SELECT.get(control), e);
  e.failure_flag = lb::LINK_FAILURE.get(control) != 0;
  e.crc_flags = static_cast<uint8_t>(lb::CRC_ERRORS.get(control));
  e.stopped = lb::STOP_BITS.get(control) != 0;
  e.link_type = static_cast<uint8_t>(lb::LINK_TYPE_CODE.get(
      m_.reg(position, block.function, static_cast<uint16_t>(block.reg + lb::LINK_TYPE))));
  e.freq = static_cast<uint8_t>(lb::FREQUENCY.get(frequency));
  e.freq_caps = static_cast<uint16_t>(lb::FREQUENCY_CAPS.get(frequency));
  // For a second sublink, or a family without gang bits, the extended control register is not read
  // and the gang fields keep their initial values.
  if (!lb::is_second_sublink(link) && family(position).has_gang_bits) {
    e.has_gang_bit = true;
    const uint32_t extended =
        m_.reg(position, nr::LINK_EXTENDED_CONTROLS.function, nr::LINK_EXTENDED_CONTROLS.reg(link));
    e.ganged = nr::LINK_GANGED.get(extended) != 0;
  }
  // Tracked apart from the values, since a register written with the value it already held looks
  // the same as an untouched one.
  e.control_written = m_.was_written(position, block.function, control_reg);
  e.frequency_written = m_.was_written(position, block.function, frequency_reg);
  e.written = e.control_written || e.frequency_written;
  return e;
}

// CRC flags play no part in this test. route_to_chain asks for the same link type and clear stop
// bits but does not look at the failure flag, so this test is the stricter one.
bool ProcessorLinkState::carries_chain() const {
  return type == lb::LINK_TYPE_NONCOHERENT && !stopped && !failed;
}

// Judges one end only; a caller that wants a working coherent link must ask at both ends, as
// ChainReach does.
bool ProcessorLinkState::carries_coherent() const {
  return type == lb::LINK_TYPE_COHERENT && !stopped && !failed;
}

ProcessorLinkState FabricReadback::processor_link_state(int position, uint8_t link) const {
  const lb::BlockPlace block = lb::block_place(link);
  const auto reg = [&](uint16_t offset) {
    return m_.reg(position, block.function, static_cast<uint16_t>(block.reg + offset));
  };
  ProcessorLinkState s;
  const uint32_t control = reg(lb::LINK_CONTROL);
  s.type = static_cast<uint8_t>(lb::LINK_TYPE_CODE.get(reg(lb::LINK_TYPE)));
  s.stopped = lb::STOP_BITS.get(control) != 0;
  s.failed = lb::LINK_FAILURE.get(control) != 0;
  s.secondary = static_cast<uint8_t>(lb::SECONDARY_BUS.get(reg(lb::LINK_BUS_NUMBERS)));
  return s;
}

// The link registers lie at offsets from the slave capability, so a device without one has no end
// to report. Here link is the device's own link number, not the host's. Link type and gang fields
// are left at their initial values.
std::optional<LinkEnd> FabricReadback::device_end(const std::string& chain, int index,
                                                  uint8_t link) const {
  const int slave = m_.device_capability_offset(chain, index, "slave");
  if (slave < 0) return std::nullopt;
  LinkEnd e;
  const auto control_reg = static_cast<uint16_t>(slave + dv::LINK_CONTROLS.reg(link));
  const auto frequency_reg = static_cast<uint16_t>(slave + dv::LINK_FREQUENCIES.reg(link));
  const uint32_t frequency = m_.device_reg(chain, index, frequency_reg);
  const uint32_t control = m_.device_reg(chain, index, control_reg);
  put_widths(dv::WIDTH_SELECT.get(control), e);
  // A device's link control register holds its flags where a processor link's does.
  e.failure_flag = lb::LINK_FAILURE.get(control) != 0;
  e.crc_flags = static_cast<uint8_t>(lb::CRC_ERRORS.get(control));
  e.stopped = lb::STOP_BITS.get(control) != 0;
  e.freq = static_cast<uint8_t>(dv::FREQUENCY.get(frequency));
  e.freq_caps = static_cast<uint16_t>(dv::FREQUENCY_CAPS.get(frequency));
  e.control_written = m_.device_was_written(chain, index, control_reg);
  e.frequency_written = m_.device_was_written(chain, index, frequency_reg);
  e.written = e.control_written || e.frequency_written;
  return e;
}

}  // namespace sim
