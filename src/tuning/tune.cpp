// The tuning phase: traffic distribution in a two-node fabric, then every node's buffers, each
// left out where the platform has done it itself.
#include "core/fabric_state.h"
#include "core/platform_hooks.h"
#include "family/family_ops.h"
#include "tuning/tuning.h"

namespace htfabric {

void tune_fabric(FabricState* state) {
  const PlatformConfig* config = state->config;
  if (!hook_custom_traffic(config)) distribute_two_node_traffic(state);
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    if (hook_custom_buffers(config, node)) continue;
    state->ops->tune_buffers(node, state, state->ops);
  }
}

// The masks come from the records' places in their pairs: discovery examines node 0 first and
// records each link between the two nodes with node 0's end first.
void distribute_two_node_traffic(FabricState* state) {
  if (state->last_node + 1 != 2) return;
  uint32_t node0_links = 0;
  uint32_t node1_links = 0;
  uint8_t count = 0;
  for (uint8_t k = 0; k < state->link_count; ++k) {
    const PortRecord& near = state->ports[2 * k];
    const PortRecord& far = state->ports[2 * k + 1];
    if (near.kind != PORT_PROCESSOR || far.kind != PORT_PROCESSOR) continue;
    node0_links |= 1u << near.link;
    node1_links |= 1u << far.link;
    ++count;
  }
  // A single coherent link leaves nothing to spread.
  if (count == 1) return;
  state->ops->distribute_traffic(node0_links, node1_links, state->ops);
}

}  // namespace htfabric
