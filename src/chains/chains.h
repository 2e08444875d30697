// The chain phase: bus numbers, configuration maps, UnitIDs and chain records.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

void init_chains(FabricState* state);
void init_chain(uint8_t node, uint8_t link, FabricState* state);

}  // namespace htfabric
