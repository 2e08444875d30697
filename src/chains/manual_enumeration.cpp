// Manual enumeration: the platform's list says which device gets which base UnitID, and in which
// order the devices hang on the chain. Nothing is tested on UnitIDs or unit counts; the walk only
// stops where a named device has no slave capability or the port table is full.
#include "chains/chain_walk.h"
#include "chains/manual_chain_list.h"
#include "core/events.h"
#include "family/family_ops.h"
#include "hw/capability.h"
#include "hw/device_registers.h"

namespace htfabric {
namespace {

constexpr uint8_t field_of(uint8_t value, Field f) {
  return static_cast<uint8_t>(f.get(value));
}

// Carries out the UnitID section; returns the first byte behind it, or nullptr when a named device
// does not answer with a slave capability and the chain ends there.
const uint8_t* give_listed_unit_ids(const ChainWalk* walk, const uint8_t* entry) {
  for (; *entry != manual_list::SECTION_END; entry += 2) {
    const ConfigAddress capability = find_slave_capability(walk->secondary_bus, entry[0]);
    if (capability == CAPABILITY_NONE) return nullptr;
    write_field_value(capability, device::BASE_UNIT_ID, entry[1]);
  }
  return entry + 1;
}

// Records the devices of the chain order section, one pair each.
void record_listed_devices(ChainWalk* walk, const uint8_t* entry, FabricState* state) {
  for (; *entry != manual_list::SECTION_END; ++entry) {
    if (state->link_count >= MAX_PORT_PAIRS) {
      raise_event<EV_CHAIN_TABLE_FULL>(state, walk->node, walk->link, walk->depth,
                                       state->ops->max_links);
      return;
    }
    begin_chain_pair(walk, state);

    const uint8_t order = *entry;
    const ConfigAddress capability =
        find_slave_capability(walk->secondary_bus, field_of(order, manual_list::ORDER_DEVICE));
    if (capability == CAPABILITY_NONE) return;

    const uint8_t upstream_link =
        field_of(order, manual_list::ORDER_LINK_GIVEN) != 0
            ? field_of(order, manual_list::ORDER_LINK)
            : static_cast<uint8_t>(read_field(capability, device::MASTER_HOST_LINK));
    finish_chain_pair(walk, upstream_link, capability, state);
  }
}

}  // namespace

void enumerate_chain_from_list(ChainWalk* walk, const uint8_t* list, FabricState* state) {
  const uint8_t* chain_order = give_listed_unit_ids(walk, list);
  if (chain_order == nullptr) return;
  record_listed_devices(walk, chain_order, state);
}

}  // namespace htfabric
