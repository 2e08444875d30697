// Where the picture puts each processor: in the shape of the board's wiring when that is one of
// the built-in topologies (a ladder as two rails with its rungs, a square as a square, a star
// round its centre), otherwise on a circle in position order, so that rings and meshes keep their
// shape. Chain devices hang outward from their processor.
#pragma once

#include <map>

#include "cli/fabric_view.h"

namespace htfabric::cli {

struct PicturePoint {
  double x = 0, y = 0;  // inches, y upward (Graphviz's `pos`)
};

struct PictureLayout {
  std::map<int, PicturePoint> processors;  // by board position
  PicturePoint centre;
};

PictureLayout picture_layout(const FabricView& view);

// Where device `index` of the `chain_slot`-th of `chains` chains off `processor` goes.
PicturePoint device_place(const PictureLayout& layout, PicturePoint processor, int chain_slot,
                          int chains, int index);

}  // namespace htfabric::cli
