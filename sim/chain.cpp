// How a configuration access for anything but a processor node reaches a chain: through the
// starting processor's configuration maps to the owning node and link, then to the device that
// answers at that device number.
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "sim/machine_impl.h"

namespace sim {
namespace {

namespace lb = htfabric::link_block;
namespace nr = htfabric::node_reg;

}  // namespace

Claim Machine::Impl::route_to_chain(uint8_t bus, uint8_t device) {
  const ProcessorState& start = processors[0];
  uint32_t entry = 0;
  bool found = false;
  for (uint8_t i = 0; i < nr::CONFIG_MAP_COUNT && !found; ++i) {
    entry = start.regs.read(processor_offset(nr::CONFIG_MAPS.function, nr::CONFIG_MAPS.reg(i)));
    const uint32_t secondary = nr::MAP_SECONDARY_BUS.get(entry);
    const uint32_t subordinate = nr::MAP_SUBORDINATE_BUS.get(entry);
    found = nr::MAP_ENABLE.get(entry) == nr::MAP_ENABLED && bus >= secondary && bus <= subordinate;
  }
  if (!found) return {};

  const int owner = route_to_node(static_cast<uint8_t>(nr::MAP_NODE.get(entry)));
  if (owner < 0) return {};
  const ProcessorState& p = processors[owner];
  const auto link = static_cast<uint8_t>(nr::MAP_LINK.get(entry));
  if (link >= p.link_count || p.wires[link].kind != Wire::Kind::Chain) return {};
  const uint32_t block = link_block_offset(link);
  if (lb::LINK_TYPE_CODE.get(p.regs.read(block + lb::LINK_TYPE)) != lb::LINK_TYPE_NONCOHERENT) {
    return {};
  }
  if (lb::STOP_BITS.get(p.regs.read(block + lb::LINK_CONTROL)) != 0) return {};
  if (lb::SECONDARY_BUS.get(p.regs.read(block + lb::LINK_BUS_NUMBERS)) != bus) return {};

  const int chain = p.wires[link].peer;
  const std::vector<DeviceState>& devices = chains[chain].devices;
  for (size_t i = 0; i < devices.size(); ++i) {
    const uint8_t base = devices[i].unit_id();
    Claim c{Claimant::Type::Device, owner, chain, static_cast<int>(i), false};
    // A device still at UnitID 0 answers at device 0 and hides every device behind it.
    if (base == 0) return device == 0 ? c : Claim{};
    if (device == base) return c;
    if (device > base && device < base + devices[i].units) {
      c.all_ones = true;  // one of its further UnitIDs: no function answers there
      return c;
    }
  }
  return {};
}

}  // namespace sim
