// Coherent completion: every node of the final fabric learns the fabric's node and core totals.
#include "coherent/coherent.h"
#include "family/family_ops.h"

namespace htfabric {

void finish_coherent(FabricState* state) {
  const FamilyOps* ops = state->ops;
  const uint8_t node_count = static_cast<uint8_t>(state->last_node + 1);

  uint8_t core_total = 0;
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    core_total = static_cast<uint8_t>(core_total + ops->count_cores(node, ops));
  }
  state->core_total = core_total;
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    ops->set_fabric_totals(node, node_count, core_total, ops);
  }
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    ops->limit_node_count(node, ops);
  }
}

}  // namespace htfabric
