// Fabric tuning: two-node traffic distribution and per-node buffer settings.
#pragma once

#include "core/fabric_state.h"

namespace htfabric {

void tune_fabric(FabricState* state);
void distribute_two_node_traffic(FabricState* state);

}  // namespace htfabric
