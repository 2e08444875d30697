// Automatic enumeration: after reset every device of a chain has base UnitID 0, and only the
// nearest device without a UnitID answers at device 0. Giving it a UnitID moves it to that device
// number and uncovers the next device at device 0, so the chain is walked outward one device at a
// time until device 0 no longer answers.
#include "chains/chain_walk.h"
#include "core/events.h"
#include "family/family_ops.h"
#include "hw/capability.h"
#include "hw/device_registers.h"

namespace htfabric {
namespace {

constexpr uint8_t FIRST_UNIT_ID = 1;  // UnitID 0 belongs to the host
// One past the last UnitID a device may take: a chain's UnitIDs run up to 30, and on bus 0 up to
// 23, below the processor nodes' device numbers 18h to 1Fh on that bus.
constexpr uint32_t UNIT_ID_END = 31;
constexpr uint32_t UNIT_ID_END_ON_BUS_0 = 0x18;
constexpr uint8_t UNNUMBERED_DEVICE = device::UNNUMBERED;

bool unit_ids_fit(uint8_t bus, uint8_t next_unit_id, uint8_t unit_count) {
  const uint32_t end = static_cast<uint32_t>(next_unit_id) + unit_count;
  if (end > UNIT_ID_END) return false;
  return !(bus == 0 && end > UNIT_ID_END_ON_BUS_0);
}

// The walk of the chain being enumerated (the newest bus map) ends with an event that says why: a
// device may be left at UnitID 0. Returns false, for the caller to return.
bool walk_ended_by_event(FabricState* state) {
  state->bus_maps[state->bus_maps_used - 1].walk = CHAIN_WALK_ENDED_BY_EVENT;
  return false;
}

// Gives the device at device 0 its UnitID and records it. False when the walk ends at this device.
bool take_next_device(ChainWalk* walk, uint8_t* next_unit_id, FabricState* state) {
  const FamilyOps* ops = state->ops;

  const ConfigAddress unit = config_address(walk->secondary_bus, UNNUMBERED_DEVICE, 0, device::ID);
  if (config_read(unit) == device::ID_NONE) return false;

  if (state->link_count >= MAX_PORT_PAIRS) {
    raise_event<EV_CHAIN_TABLE_FULL>(state, walk->node, walk->link, walk->depth, ops->max_links);
    return walk_ended_by_event(state);
  }
  begin_chain_pair(walk, state);

  // Without a slave capability the device cannot take a UnitID: it keeps answering at device 0
  // and hides every device behind it.
  const ConfigAddress capability = find_slave_capability(walk->secondary_bus, UNNUMBERED_DEVICE);
  if (capability == CAPABILITY_NONE) {
    raise_event<EV_SLAVE_CAP_MISSING>(state, walk->node, walk->link, walk->depth);
    return false;
  }
  // A device answers at its base UnitID whatever its unit count says, so it always uses at least
  // that one: a count of 0 is taken as 1, or the next device would be given the same UnitID.
  uint8_t unit_count = static_cast<uint8_t>(read_field(capability, device::UNIT_COUNT));
  if (unit_count == 0) unit_count = 1;

  if (!unit_ids_fit(walk->secondary_bus, *next_unit_id, unit_count)) {
    raise_event<EV_UNIT_IDS_EXHAUSTED>(state, walk->node, walk->link, walk->depth, *next_unit_id,
                                       unit_count);
    return walk_ended_by_event(state);
  }

  write_field_value(capability, device::BASE_UNIT_ID, *next_unit_id);
  // From now on the device answers at the device number equal to its new base UnitID.
  const ConfigAddress moved =
      config_address(walk->secondary_bus, *next_unit_id, 0, address_register(capability));
  if (read_field(moved, device::BASE_UNIT_ID) != *next_unit_id) {
    raise_event<EV_UNIT_ID_REJECTED>(state, walk->node, walk->link, walk->depth, *next_unit_id);
    return walk_ended_by_event(state);
  }

  const uint8_t upstream_link = static_cast<uint8_t>(read_field(moved, device::MASTER_HOST_LINK));
  finish_chain_pair(walk, upstream_link, moved, state);
  *next_unit_id = static_cast<uint8_t>(*next_unit_id + unit_count);
  return true;
}

}  // namespace

void enumerate_chain_automatically(ChainWalk* walk, FabricState* state) {
  uint8_t next_unit_id = FIRST_UNIT_ID;
  // Every pass records a device, and the port table holds 64 pairs: the walk always ends.
  while (take_next_device(walk, &next_unit_id, state)) {
  }
  // The depth of the last device recorded; FFh when there is none.
  raise_event<EV_CHAIN_DEPTH>(state, walk->node, walk->link, static_cast<uint8_t>(walk->depth - 1));
}

}  // namespace htfabric
