// What a board means where it leaves a key out. The machine is built from these figures and
// `htfabric board --effective` writes them out, so both always agree on every default.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "sim/family_description.h"

namespace sim {

// The capabilities one processor link end reports.
struct LinkFigures {
  uint8_t width_in = 16;  // bits
  uint8_t width_out = 16;
  uint16_t freq_caps = 0;
};

// A processor link that is present: listed in the processor's `links`, an end of a coherent link,
// or both. The pointers lead into the board the link was resolved from.
struct ResolvedLink {
  uint8_t link = 0;
  const ProcessorLink* listed = nullptr;   // its entry in the processor's `links`
  const CoherentLink* coherent = nullptr;  // the coherent link it is an end of
  int coherent_end = 0;                    // which of that link's `ends` it is
  // The end's own entry first, then its coherent link's figures, then the family's.
  LinkFigures figures;
};

struct ResolvedProcessor {
  const FamilyDescription* family = &FAMILY_10H;
  uint8_t model = 0;
  uint8_t stepping = 0;
  // Given, or the lowest-numbered link that leads to a chain, else 0.
  uint8_t southbridge_link = 0;
  std::vector<ResolvedLink> links;  // in link order, links 0 to link_count - 1 only

  const ResolvedLink* link(uint8_t number) const;  // nullptr: the link is absent
};

struct ResolvedBoard {
  bool extended_config = false;  // given, or the family default of processor 0
  std::vector<ResolvedProcessor> processors;
};

// Every default of `board` filled in. Where the board names an end twice (which building the
// machine refuses), the first entry counts; ends of processors that do not exist are passed over.
ResolvedBoard resolve_defaults(const Board& board);

}  // namespace sim
