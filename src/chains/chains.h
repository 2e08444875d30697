// The chain phase: bus numbers, configuration maps, UnitIDs and chain records.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

// The whole phase. It starts the bus cursors from the block (next_bus = bus_first, no map entry
// in use) and then numbers node 0's southbridge chain and every other non-coherent link.
void init_chains(FabricState* state);
void init_chain(uint8_t node, uint8_t link, FabricState* state);

}  // namespace htfabric
