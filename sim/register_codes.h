// How link width and frequency codes read, for everything that looks at a machine from outside the
// module: the route verifier and the tool's views. (Routing-table entries:
// sim/family_description.h.)
#pragma once

#include <stdint.h>

namespace sim {

// A link width code in bits: 0 -> 8, 1 -> 16, 4 -> 2, 5 -> 4; 0 for a code that is not a width.
inline int link_width_bits(uint32_t code) {
  switch (code) {
    case 0:
      return 8;
    case 1:
      return 16;
    case 4:
      return 2;
    case 5:
      return 4;
    default:
      return 0;
  }
}

// A link frequency index in MHz: 200 + 100k up to index 4, 200(k - 1) from 4 to 14; 0 for 15 and
// anything that is not an index.
inline int link_frequency_mhz(int index) {
  if (index < 0 || index > 14) return 0;
  if (index <= 4) return 200 + 100 * index;
  return 200 * (index - 1);
}

}  // namespace sim
