// The final check of fabric_init_checked: after the four phases it reads back what the run
// programmed and compares it with what the run meant to leave there, then walks the routes as read
// back over the links the run recorded. It only reads, and reports every difference as an event.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

// Both checks below, in this order.
void check_fabric(const FabricState* state);

// Node identity and totals, routing tables, configuration maps and the chains' secondary buses,
// every recorded link end's width and frequency, and every chain device's UnitID.
void check_registers(const FabricState* state);

// From every node to every node, requests and responses arrive within last_node hops; every
// node's broadcast reaches every node exactly once.
void check_routes(const FabricState* state);

}  // namespace htfabric
