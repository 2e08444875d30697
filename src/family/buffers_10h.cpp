// Family 10h buffer tuning: a link that runs ganged gets the token counts of a ganged link.
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"
#include "hw/tuning_registers.h"

namespace htfabric {
namespace {

void tune_link_tokens(uint8_t node, const PortRecord& end) {
  const ConfigAddress tokens = node_register(node, tuning_reg::LINK_TOKENS, end.link);
  if (end.ganged) {
    write_field_value(tokens, tuning_reg::LINK_TOKEN_COUNTS, tuning_reg::GANGED_TOKEN_COUNTS);
    write_field_value(tokens, tuning_reg::LINK_ISOC_TOKENS, tuning_reg::GANGED_ISOC_TOKENS);
    write_field_value(tokens, tuning_reg::LINK_FREE_TOKENS, tuning_reg::GANGED_FREE_TOKENS);
    return;
  }
  // A link the module did not merge may still run ganged (set that way before the run).
  const ConfigAddress extended_control =
      node_register(node, node_reg::LINK_EXTENDED_CONTROLS, end.link);
  if (read_field(extended_control, node_reg::LINK_GANGED) == 1) {
    write_field_value(tokens, tuning_reg::LINK_FREE_TOKENS, tuning_reg::GANGED_FREE_TOKENS);
  }
}

}  // namespace

// Every processor end on the node counts: its ends of coherent links and the processor end of the
// first pair of each of its chains. Second sublinks (4 to 7) have no token register.
void tune_buffers_10h(uint8_t node, FabricState* state, const FamilyOps*) {
  for (unsigned i = 0; i < 2u * state->link_count; ++i) {
    const PortRecord& end = state->ports[i];
    if (end.node != node || end.kind != PORT_PROCESSOR) continue;
    if (end.link >= tuning_reg::LINK_TOKENS.count) continue;
    tune_link_tokens(node, end);
  }
}

}  // namespace htfabric
