// How a processor's routing-table entries and link fields read, for everything that looks at a
// machine from outside the module: the simulated routing, the route verifier and the tool's views.
#pragma once

#include <stdint.h>

#include "sim/board.h"

namespace sim {

// The route fields of a routing-table entry. In each field the lowest bit is the node itself and
// bit l + 1 is link l. Family 10h: request 8:0, response 17:9, broadcast 26:18 (links 0 to 7);
// family 0Fh: request 3:0, response 11:8, broadcast 19:16 (links 0 to 2).
enum class RouteKind { Request, Response, Broadcast };

inline uint32_t route_field(Family f, RouteKind kind, uint32_t entry) {
  const bool f10 = f == Family::F10h;
  const unsigned index = static_cast<unsigned>(kind);
  const unsigned shift = f10 ? 9u * index : 8u * index;
  return (entry >> shift) & (f10 ? 0x1FFu : 0xFu);
}

// Links a route field can name.
inline int route_links(Family f) {
  return f == Family::F10h ? 8 : 3;
}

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
