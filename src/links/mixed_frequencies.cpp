// No mixing: the coherent links all run above the first generation's frequencies or all within
// them. When they mix, every coherent link is capped to the first generation's frequencies.
#include "family/link_frequency.h"
#include "links/links.h"

namespace htfabric {
namespace {

bool is_coherent_pair(const PortRecord* a, const PortRecord* b) {
  return a->kind == PORT_PROCESSOR && b->kind == PORT_PROCESSOR;
}

bool is_gen3_frequency(uint8_t frequency) {
  return frequency > FREQUENCY_INDEX_GEN1_LIMIT;
}

// True when some coherent link runs on the other side of the generation boundary from the first.
bool coherent_frequencies_mix(const FabricState* state) {
  bool side_known = false;
  bool first_side_gen3 = false;
  for (uint8_t k = 0; k < state->link_count; ++k) {
    const PortRecord* a = &state->ports[2 * k];
    if (!is_coherent_pair(a, a + 1)) continue;
    const bool gen3 = is_gen3_frequency(a->sel_freq);
    if (!side_known) {
      side_known = true;
      first_side_gen3 = gen3;
      continue;
    }
    if (gen3 != first_side_gen3) return true;
  }
  return false;
}

}  // namespace

uint8_t limit_mixed_frequencies(FabricState* state) {
  if (!coherent_frequencies_mix(state)) return 0;
  for (uint8_t k = 0; k < state->link_count; ++k) {
    PortRecord* a = &state->ports[2 * k];
    PortRecord* b = a + 1;
    if (!is_coherent_pair(a, b)) continue;
    const uint16_t mask =
        static_cast<uint16_t>(a->common_freq_caps & b->common_freq_caps & FREQUENCY_MASK_GEN1);
    a->common_freq_caps = mask;
    b->common_freq_caps = mask;
    const uint8_t frequency = select_frequency(mask);
    a->sel_freq = frequency;
    b->sel_freq = frequency;
  }
  return 1;
}

}  // namespace htfabric
