// HyperTransport link widths and frequencies as the link phase handles them: widths in bits,
// frequency indices 0 to 15 (index k stands for 200 + 100k MHz up to index 4, 200(k - 1) MHz from
// there on), and 16-bit frequency masks with bit k set for index k.
#pragma once

#include <stdint.h>

#include "hw/bits.h"

namespace htfabric {

constexpr uint8_t WIDTH_FULL = 16;  // bits per direction of a ganged link
constexpr uint16_t FREQUENCY_MASK_ANY = 0xFFFF;
constexpr uint8_t FREQUENCY_INDEX_COUNT = 16;

// Index 0 (200 MHz) is the frequency every link runs at after reset, so it is always safe.
constexpr uint8_t FREQUENCY_INDEX_BASE = 0;
// Index 6 (1000 MHz) is the fastest frequency of the first link generation; a link above it needs
// the retry and Gen3 (scrambling) features of the third generation at both ends.
constexpr uint8_t FREQUENCY_INDEX_GEN1_LIMIT = 6;
constexpr uint16_t FREQUENCY_MASK_GEN1 = 0x007F;  // indices 0 to 6

// The frequency to run from a mask: its highest set bit. An empty mask (every common frequency
// excluded) falls back to the reset frequency rather than to an index that does not exist.
inline uint8_t select_frequency(uint16_t mask) {
  if (mask == 0) return FREQUENCY_INDEX_BASE;
  return highest_set_bit(mask);
}

// The mask without frequency index `index`; indices beyond the mask leave it as it is.
inline uint16_t without_frequency(uint16_t mask, uint8_t index) {
  if (index >= FREQUENCY_INDEX_COUNT) return mask;
  return static_cast<uint16_t>(mask & ~(1u << index));
}

}  // namespace htfabric
