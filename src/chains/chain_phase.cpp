// The chain phase: node 0's southbridge chain first, unconditionally, then every other
// non-coherent processor link of the fabric, node by node and link by link.
#include "chains/chains.h"
#include "core/platform_hooks.h"
#include "family/family_ops.h"

namespace htfabric {

void init_chains(FabricState* state) {
  const FamilyOps* ops = state->ops;
  // Automatic numbering starts at the platform's first bus, and no map entry is in use yet.
  state->next_bus = state->config->bus_first;
  state->bus_maps_used = 0;
  const uint8_t southbridge_link = ops->read_southbridge_link(ops);
  init_chain(0, southbridge_link, state);

  for (uint8_t node = 0; node <= state->last_node; ++node) {
    for (uint8_t link = 0; link < ops->max_links; ++link) {
      if (hook_skip_link(state->config, node, link)) continue;
      if (node == 0 && link == southbridge_link) continue;
      if (ops->check_link_failure(node, link, state, ops)) continue;
      if (!ops->is_noncoherent_link(node, link, ops)) continue;
      init_chain(node, link, state);
    }
  }
}

}  // namespace htfabric
