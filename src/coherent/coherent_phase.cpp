// The coherent phase: discovery, topology matching with the final routes, then the totals.
#include "coherent/coherent.h"
#include "hw/bits.h"

namespace htfabric {

void init_coherent(FabricState* state) {
  state->last_node = 0;
  state->link_count = 0;
  byte_fill(state->node_degree, 0, sizeof state->node_degree);
  byte_fill(state->fabric_links, 0, sizeof state->fabric_links);
  discover_coherent(state);
  match_topology(state);
  finish_coherent(state);
}

}  // namespace htfabric
