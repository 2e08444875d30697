// The reference boards the benchmarks run: one, two, four and eight processors, the same boards as
// the whole-run tests (the Overview's two-node run, the family 0Fh square with two chains, the
// family 10h ladder with chains on four nodes and a pair of second sublinks).
#pragma once

#include "sim/board_builder.h"

namespace reference_boards {

inline sim::Device with_units(uint8_t units) {
  sim::Device d;
  d.units = units;
  return d;
}

// One family 10h node with a southbridge chain of two devices.
inline sim::Board one_node() {
  return sim::BoardBuilder(sim::Family::F10h)
      .processors(1)
      .chain(0, 2, "sb", {with_units(3), with_units(1)})
      .build();
}

// Two family 10h nodes joined by links 0 and 1, the southbridge chain behind node 0's link 2.
inline sim::Board two_node() {
  return sim::BoardBuilder(sim::Family::F10h)
      .processors(2)
      .link(0, 0, 1, 0)
      .link(0, 1, 1, 1)
      .chain(0, 2, "sb", {with_units(3), with_units(1)})
      .build();
}

// Four family 0Fh nodes in a square, a southbridge chain on node 0 and a chain of two on node 3.
inline sim::Board four_node() {
  return sim::BoardBuilder(sim::Family::F0Fh)
      .processors(4)
      .link(0, 0, 1, 0)
      .link(0, 1, 2, 0)
      .link(1, 1, 3, 0)
      .link(2, 1, 3, 1)
      .chain(0, 2, "sb", {sim::Device{}})
      .chain(3, 2, "io", {sim::Device{}, sim::Device{}})
      .build();
}

// Eight family 10h nodes as a ladder, nodes 6 and 7 joined by both sublinks of link 1, chains on
// nodes 0, 1, 6 and 7.
inline sim::Board eight_node() {
  sim::BoardBuilder b(sim::Family::F10h);
  b.processors(8)
      .link(0, 0, 1, 0)
      .link(0, 1, 2, 0)
      .link(1, 1, 3, 0)
      .link(2, 1, 3, 1)
      .link(2, 2, 4, 0)
      .link(3, 2, 5, 0)
      .link(4, 1, 5, 1)
      .link(4, 2, 6, 0)
      .link(5, 2, 7, 0)
      .link(6, 1, 7, 1)
      .link(6, 5, 7, 5);
  b.chain(0, 3, "sb", {sim::Device{}, sim::Device{}})
      .chain(1, 2, "c1", {sim::Device{}})
      .chain(6, 2, "c6", {sim::Device{}})
      .chain(7, 2, "c7", {sim::Device{}});
  return b.build();
}

}  // namespace reference_boards
