// Sublink pairing: the two sublinks of one processor link can only run at certain pairs of
// frequencies. Until every pair of sublinks is at an accepted pair, the faster one steps down to
// its next lower supported frequency.
#include "family/link_frequency.h"
#include "hw/link_block_registers.h"
#include "links/links.h"

namespace htfabric {
namespace {

constexpr uint16_t frequency_bit(uint8_t index) {
  return static_cast<uint16_t>(1u << index);
}

// The frequencies each faster sublink accepts on its slower partner. A faster frequency not
// listed accepts only its own.
struct SublinkFrequencyPair {
  uint8_t higher;
  uint16_t accepted_lower;
};
constexpr SublinkFrequencyPair SUBLINK_FREQUENCY_PAIRS[] = {
    {13, frequency_bit(7) | frequency_bit(4) | frequency_bit(2)},
    {11, frequency_bit(6)},
    {9, frequency_bit(5) | frequency_bit(2) | frequency_bit(0)},
    {7, frequency_bit(4) | frequency_bit(0)},
    {5, frequency_bit(2) | frequency_bit(0)},
    {2, frequency_bit(0)},
};

bool is_accepted(uint8_t higher, uint8_t lower) {
  if (higher == lower) return true;
  if (lower >= FREQUENCY_INDEX_COUNT) return false;
  for (const SublinkFrequencyPair& pair : SUBLINK_FREQUENCY_PAIRS) {
    if (pair.higher == higher) return (pair.accepted_lower & frequency_bit(lower)) != 0;
  }
  return false;
}

bool is_sublink_1(const PortRecord* end) {
  return end->kind == PORT_PROCESSOR && link_block::is_second_sublink(end->link);
}

// Steps the pair holding `end` down from its frequency `current` to the next lower one its mask
// holds, or to the reset frequency when the mask holds none. A pair already at the reset
// frequency has nowhere to go and is left as it is. Returns whether the frequency went down.
bool step_down(FabricState* state, uint16_t end, uint8_t current) {
  if (current == FREQUENCY_INDEX_BASE) return false;
  const uint16_t mask = without_frequency(state->ports[end].common_freq_caps, current);
  const uint8_t frequency = select_frequency(mask);
  if (frequency >= current) return false;
  PortRecord* a = &state->ports[end & ~1u];
  PortRecord* b = a + 1;
  a->common_freq_caps = mask;
  b->common_freq_caps = mask;
  a->sel_freq = frequency;
  b->sel_freq = frequency;
  return true;
}

// One pass over every sublink 1 and its sublink 0; true when it stepped a pair down.
bool pair_sublinks_once(FabricState* state) {
  bool lowered = false;
  const uint16_t ends = static_cast<uint16_t>(2 * state->link_count);
  for (uint16_t i = 0; i < ends; ++i) {
    const PortRecord* second = &state->ports[i];
    if (!is_sublink_1(second)) continue;
    for (uint16_t j = 0; j < ends; ++j) {
      const PortRecord* first = &state->ports[j];
      if (first->kind != PORT_PROCESSOR || first->node != second->node) continue;
      if (first->link != link_block::processor_link_of(second->link)) continue;

      const bool second_faster = second->sel_freq >= first->sel_freq;
      const uint16_t faster = second_faster ? i : j;
      const uint8_t higher = second_faster ? second->sel_freq : first->sel_freq;
      const uint8_t lower = second_faster ? first->sel_freq : second->sel_freq;
      if (higher == lower) break;
      if (is_accepted(higher, lower)) continue;
      if (step_down(state, faster, higher)) lowered = true;
    }
  }
  return lowered;
}

}  // namespace

void fix_sublink_frequencies(FabricState* state) {
  // A pass that is followed by another one has moved some pair's frequency down. Frequencies only
  // ever fall and stop at the reset frequency, so the passes end on any input.
  while (pair_sublinks_once(state)) {
  }
}

}  // namespace htfabric
