// Regang: two sublink pairs that join the same two nodes over the same processor links become one
// ganged link, driven 16 bits wide in each direction from the sublink-0 register blocks.
#include "core/platform_hooks.h"
#include "family/link_frequency.h"
#include "hw/bits.h"
#include "hw/link_block_registers.h"
#include "links/links.h"

namespace htfabric {
namespace {

using link_block::is_second_sublink;
using link_block::processor_link_of;

constexpr uint8_t FREED_RECORD_FILL = 0xCC;

bool is_processor_pair(const PortRecord* a, const PortRecord* b) {
  return a->kind == PORT_PROCESSOR && b->kind == PORT_PROCESSOR;
}

// Pair (x, y) is the other sublink of the link that pair (a, b) runs on, seen from the same side.
bool is_other_sublink(const PortRecord* a, const PortRecord* b, const PortRecord* x,
                      const PortRecord* y) {
  if (!is_processor_pair(x, y)) return false;
  if (x->node != a->node || y->node != b->node) return false;
  if (processor_link_of(x->link) != processor_link_of(a->link)) return false;
  if (processor_link_of(y->link) != processor_link_of(b->link)) return false;
  // A pair whose ends sit on different sublinks is crossed over and cannot be ganged.
  return is_second_sublink(a->link) == is_second_sublink(b->link);
}

bool platform_keeps_apart(const FabricState* state, const PortRecord* a, const PortRecord* b) {
  return hook_skip_regang(state->config, a->node, processor_link_of(a->link), b->node,
                          processor_link_of(b->link));
}

void gang_end(PortRecord* end) {
  end->link = processor_link_of(end->link);
  end->ganged = 1;
  end->max_width_out = WIDTH_FULL;
  end->max_width_in = WIDTH_FULL;
}

// Merges pair m into pair k (k < m): pair k survives on the sublink-0 register blocks, pair m is
// removed and the pairs behind it move down.
void merge_pairs(FabricState* state, uint8_t k, uint8_t m) {
  PortRecord* a = &state->ports[2 * k];
  PortRecord* b = &state->ports[2 * k + 1];
  if (is_second_sublink(a->link)) {
    a->address = state->ports[2 * m].address;
    b->address = state->ports[2 * m + 1].address;
  }
  gang_end(a);
  gang_end(b);

  --state->link_count;
  const uint16_t moved_records = static_cast<uint16_t>(2 * state->link_count - 2 * m);
  byte_copy(&state->ports[2 * m], &state->ports[2 * m + 2], moved_records * sizeof(PortRecord));
  byte_fill(&state->ports[2 * state->link_count], FREED_RECORD_FILL, 2 * sizeof(PortRecord));
}

}  // namespace

void regang_links(FabricState* state) {
  for (uint8_t k = 0; k < state->link_count; ++k) {
    PortRecord* a = &state->ports[2 * k];
    PortRecord* b = &state->ports[2 * k + 1];
    a->ganged = 0;
    b->ganged = 0;
    if (!is_processor_pair(a, b)) continue;

    for (uint8_t m = static_cast<uint8_t>(k + 1); m < state->link_count; ++m) {
      if (!is_other_sublink(a, b, &state->ports[2 * m], &state->ports[2 * m + 1])) continue;
      if (platform_keeps_apart(state, a, b)) continue;
      merge_pairs(state, k, m);
      break;
    }
  }
}

}  // namespace htfabric
