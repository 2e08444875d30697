// How link width and frequency codes read, for everything that looks at a machine from outside the
// module: the route verifier and the tool's views. (Routing-table entries:
// sim/family_description.h.)
#pragma once

#include <stdint.h>

#include <optional>

#include "hw/link_block_registers.h"

namespace sim {

// Link width codes, as both the capability and the selection fields of a link hold them.
struct WidthCode {
  uint8_t code;
  uint8_t bits;
};
inline constexpr WidthCode LINK_WIDTH_CODES[] = {{htfabric::link_block::WIDTH_CODE_8, 8},
                                                 {htfabric::link_block::WIDTH_CODE_16, 16},
                                                 {htfabric::link_block::WIDTH_CODE_2, 2},
                                                 {htfabric::link_block::WIDTH_CODE_4, 4}};

// A link width code in bits; 0 for a code that is not a width.
constexpr int link_width_bits(uint32_t code) {
  for (const WidthCode& w : LINK_WIDTH_CODES) {
    if (w.code == code) return w.bits;
  }
  return 0;
}

// The code of a width in bits; nullopt for a number of bits that is not a link width.
constexpr std::optional<uint8_t> link_width_code(uint8_t bits) {
  for (const WidthCode& w : LINK_WIDTH_CODES) {
    if (w.bits == bits) return w.code;
  }
  return std::nullopt;
}

// A link frequency index in MHz: 200 + 100k up to index 4, 200(k - 1) from 4 to 14; 0 for 15 and
// anything that is not an index.
inline int link_frequency_mhz(int index) {
  if (index < 0 || index > 14) return 0;
  if (index <= 4) return 200 + 100 * index;
  return 200 * (index - 1);
}

}  // namespace sim
