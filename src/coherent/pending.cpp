// Placeholder until the coherent phase lands: the fabric stays node 0 alone.
#include "coherent/coherent.h"
#include "coherent/topology.h"

namespace htfabric {
void init_coherent(FabricState* state) {
  state->last_node = 0;
  state->link_count = 0;
}
}  // namespace htfabric
