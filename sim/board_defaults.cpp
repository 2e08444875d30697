/*
 * Turns a board with gaps into one where each figure is settled. resolve_defaults resolves the
 * processors in position order, then takes extended_config from the board or, failing that, from
 * the first resolved processor's family. Resolved links and families are held as pointers, the
 * links' pointing into the board passed in, so that board must stay alive and its lists unchanged
 * while the result is used.
 */
#include "sim/board_defaults.h"

namespace sim {
namespace {

ResolvedProcessor resolve_processor(const Board& board, int position) {
  const Processor& p = board.processors[static_cast<size_t>(position)];
  ResolvedProcessor r;
  r.family = &family_description(p.family);
  r.model = p.model.value_or(r.family->default_model);
  r.stepping = p.stepping.value_or(r.family->default_stepping);
  for (uint8_t l = 0; l < r.family->link_count; ++l) {
    ResolvedLink link;
    link.link = l;
    for (const ProcessorLink& e : p.links) {
      if (e.link == l) {
        link.listed = &e;
        break;
      }
    }
    for (const CoherentLink& c : board.coherent_links) {
      for (int k = 0; k < 2 && link.coherent == nullptr; ++k) {
        if (c.ends[k].first == position && c.ends[k].second == l) {
          link.coherent = &c;
          link.coherent_end = k;
        }
      }
      if (link.coherent != nullptr) break;
    }
    // Only present links are stored, so an index into r.links is not a link number;
    // ResolvedProcessor::link searches by number instead.
    if (link.listed == nullptr && link.coherent == nullptr) continue;

    // Figures are laid down from weakest to strongest source, so this order must stay. A coherent
    // link of width 8 whose listed end gives only width_in 16 ends up 16 in and 8 out.
    LinkFigures& f = link.figures;
    f.freq_caps = r.family->freq_caps;
    if (link.coherent != nullptr) {
      // Per-end figures replace the link-wide ones altogether. EndCaps widths are not optional, so
      // an end_caps that sets only freq_caps yields 16 bits both ways even where the link's width
      // says 8.
      if (link.coherent->end_caps) {
        const EndCaps& e = (*link.coherent->end_caps)[static_cast<size_t>(link.coherent_end)];
        f.width_in = e.width_in;
        f.width_out = e.width_out;
        if (e.freq_caps) f.freq_caps = *e.freq_caps;
      } else {
        if (link.coherent->width) f.width_in = f.width_out = *link.coherent->width;
        if (link.coherent->freq_caps) f.freq_caps = *link.coherent->freq_caps;
      }
    }
    if (link.listed != nullptr) {
      if (link.listed->width_in) f.width_in = *link.listed->width_in;
      if (link.listed->width_out) f.width_out = *link.listed->width_out;
      if (link.listed->freq_caps) f.freq_caps = *link.listed->freq_caps;
    }
    r.links.push_back(link);
  }
  if (p.southbridge_link) {
    r.southbridge_link = *p.southbridge_link;
  } else {
    for (const ResolvedLink& l : r.links) {
      if (l.listed != nullptr && !l.listed->chain.empty()) {
        r.southbridge_link = l.link;
        break;
      }
    }
  }
  return r;
}

}  // namespace

const ResolvedLink* ResolvedProcessor::link(uint8_t number) const {
  for (const ResolvedLink& l : links) {
    if (l.link == number) return &l;
  }
  return nullptr;
}

ResolvedBoard resolve_defaults(const Board& board) {
  ResolvedBoard r;
  const int count = static_cast<int>(board.processors.size());
  for (int p = 0; p < count; ++p) r.processors.push_back(resolve_processor(board, p));
  // The count test comes first because an empty board has no processor 0 to ask; its default is
  // then false.
  const bool family_default = count > 0 && r.processors[0].family->extended_config;
  r.extended_config = board.extended_config.value_or(family_default);
  return r;
}

}  // namespace sim
