// What the two enumerations of a chain share: the chain being walked, the slave capability search,
// and the recording of one port pair per device.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"
#include "hw/config_access.h"

namespace htfabric {

// One chain while it is walked: the processor node and link that start it, its secondary bus, the
// devices recorded so far, and the device recorded last (the one the next device hangs behind).
struct ChainWalk {
  uint8_t node;
  uint8_t link;
  uint8_t secondary_bus;
  uint8_t depth;  // devices recorded so far, and the position of the next one
  ConfigAddress last_capability;
  uint8_t last_upstream_link;
};

// Fills what the next pair (pair link_count) holds before its device is known: the whole near end,
// and the far end's kind, node, host link and depth.
void begin_chain_pair(const ChainWalk* walk, FabricState* state);

// Completes the pair with its device's upstream link and capability address, counts it, and makes
// that device the one the next device hangs behind.
void finish_chain_pair(ChainWalk* walk, uint8_t upstream_link, ConfigAddress capability,
                       FabricState* state);

// Walks the chain device by device, giving each its base UnitID; ends with EV_CHAIN_DEPTH.
void enumerate_chain_automatically(ChainWalk* walk, FabricState* state);

// Carries out a manual chain list: its UnitID section, then its chain order section.
void enumerate_chain_from_list(ChainWalk* walk, const uint8_t* list, FabricState* state);

}  // namespace htfabric
