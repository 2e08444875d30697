// The port pair recorded for every device of a chain.
#include "chains/chain_walk.h"
#include "hw/capability.h"
#include "hw/device_registers.h"

namespace htfabric {

// The near end of the first device is the processor's link itself; every later device is fed by
// the other link of the device before it.
void begin_chain_pair(const ChainWalk* walk, FabricState* state) {
  PortRecord* near_end = &state->ports[2 * state->link_count];
  PortRecord* far_end = near_end + 1;

  near_end->node = walk->node;
  if (walk->depth == 0) {
    near_end->kind = PORT_PROCESSOR;
    near_end->link = walk->link;
  } else {
    near_end->kind = PORT_IO;
    near_end->link = static_cast<uint8_t>(1 - walk->last_upstream_link);
    near_end->host_link = walk->link;
    near_end->host_depth = static_cast<uint8_t>(walk->depth - 1);
    near_end->address = walk->last_capability;
  }

  far_end->kind = PORT_IO;
  far_end->node = walk->node;
  far_end->host_link = walk->link;
  far_end->host_depth = walk->depth;
}

void finish_chain_pair(ChainWalk* walk, uint8_t upstream_link, ConfigAddress capability,
                       FabricState* state) {
  PortRecord* far_end = &state->ports[2 * state->link_count + 1];
  far_end->link = upstream_link;
  far_end->address = capability;
  walk->last_upstream_link = upstream_link;
  walk->last_capability = capability;
  walk->depth = static_cast<uint8_t>(walk->depth + 1);
  state->link_count = static_cast<uint8_t>(state->link_count + 1);
}

}  // namespace htfabric
