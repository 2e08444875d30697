// The reference boards: one, two, four and eight family 10h nodes with chains, the boards on which
// whole runs are examined access by access (fault injection) and engine by engine.
#pragma once

#include <string>
#include <vector>

#include "board_wiring.h"
#include "sim/board.h"

namespace reference_boards {

// The rows in all() fill this by position, so name has to stay ahead of board.
struct ReferenceBoard {
  std::string name;
  sim::Board board;
};

// Builds the four boards afresh on each call and returns them by value, so callers do not share a
// list.
inline std::vector<ReferenceBoard> all() {
  using board_wiring::device;
  using board_wiring::Wiring;
  using sim::Family;
  // join and chain name nodes but no link numbers, which are left to Wiring. The square has no
  // diagonal: node 0 reaches node 3 in two hops, through node 1 or node 2. The ladder's rungs are
  // 0-1, 2-3, 4-5 and 6-7, so going from 0 to 7 takes four hops, such as 0-2-4-6-7. Chain "io"
  // hangs off node 5, which already has three joins.
  return {
      {"one node", Wiring(Family::F10h, 1).chain(0, "sb", {device(2), device(1)}).builder.build()},
      {"two nodes", Wiring(Family::F10h, 2).join(0, 1).chain(0, "sb", {device(1)}).builder.build()},
      {"four-node square", Wiring(Family::F10h, 4)
                               .join(0, 1)
                               .join(0, 2)
                               .join(1, 3)
                               .join(2, 3)
                               .chain(0, "sb", {device(1, {"retry", "gen3"})})
                               .builder.build()},
      {"eight-node ladder with chains", Wiring(Family::F10h, 8)
                                            .join(0, 1)
                                            .join(0, 2)
                                            .join(1, 3)
                                            .join(2, 3)
                                            .join(2, 4)
                                            .join(3, 5)
                                            .join(4, 5)
                                            .join(4, 6)
                                            .join(5, 7)
                                            .join(6, 7)
                                            .chain(0, "sb", {device(2, {"retry"}), device(1)})
                                            .chain(5, "io", {device(1, {"gen3", "retry"})})
                                            .builder.build()},
  };
}

}  // namespace reference_boards
