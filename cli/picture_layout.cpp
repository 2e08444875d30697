#include "cli/picture_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/graph_compare.h"
#include "coherent/topology.h"

namespace htfabric::cli {
namespace {

constexpr double COLUMN = 3.8;     // inches between columns of a shape
constexpr double ROW = 1.9;        // inches between rows
constexpr double MIN_CHORD = 3.0;  // inches between neighbours on the circle
constexpr double MIN_RADIUS = 1.6;
constexpr double DEVICE_STEP = 1.6;          // inches from a processor to its first device, and on
constexpr double DEVICE_STEP_ACROSS = 3.3;   // the same sideways, past a box's width
constexpr double CHAIN_SPREAD = 1.6;         // inches between chains running sideways
constexpr double CHAIN_SPREAD_ACROSS = 2.4;  // and between chains running up or down
constexpr double PI = 3.14159265358979323846;
constexpr int MAX_SHAPE_DIFFERENCES = 2;  // links by which the wiring may differ from a shape

struct Cell {
  double column, row;
};

// The drawing of each built-in graph: graph node k sits at cells[k] (column, row downward).
// Full meshes have none: they go on the circle.
std::vector<Cell> builtin_cells(int index) {
  switch (index) {
    case 0:
      return {{0, 0}};
    case 1:
      return {{0, 0}, {1, 0}};
    case 2:  // line 1 - 0 - 2
      return {{1, 0}, {0, 0}, {2, 0}};
    case 3:
      return {{0, 0}, {1, 0}, {0.5, 1}};
    case 4:  // line 2 - 0 - 1 - 3
      return {{1, 0}, {2, 0}, {0, 0}, {3, 0}};
    case 5:  // star round graph node 2
      return {{1, 0}, {0, 1.6}, {1, 1}, {2, 1.6}};
    case 6:  // triangle 0, 1, 2 with a tail from 1 to 3
      return {{0, 0}, {1, 0}, {0.5, 1}, {2, 0}};
    case 7:
    case 8:
      return {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    case 14:  // ladders: rungs across, rails down
    case 15:
      return {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}};
    default:
      return {};
  }
}

}  // namespace

PictureLayout picture_layout(const FabricView& v) {
  std::vector<int> positions;
  for (const auto& n : v.nodes) positions.push_back(n.position);
  for (int p : v.outside_positions) positions.push_back(p);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const int count = static_cast<int>(positions.size());
  const auto index_of = [&](int position) {
    return static_cast<int>(std::find(positions.begin(), positions.end(), position) -
                            positions.begin());
  };

  PictureLayout layout;
  if (count == 0) return layout;
  if (count <= SMALL_GRAPH_NODES) {
    SmallGraph wiring;
    wiring.n = count;
    for (const auto& l : v.links) {
      if (!l.coherent) continue;
      const int a = index_of(l.a.position), b = index_of(l.b.position);
      if (a < count && b < count && a != b) wiring.link(a, b);
    }
    // The drawable shape that the wiring fits best, if it is off by no more than a link or two
    // (a ladder with a rung missing still reads as a ladder).
    int best = -1;
    GraphMapping m;
    int index = 0;
    for (const TopologyGraph* const* g = builtin_topologies(); *g != nullptr; ++g, ++index) {
      if (builtin_cells(index).empty() || graph_node_count(*g) != count) continue;
      const GraphMapping candidate = closest_mapping(wiring, small_graph_of(*g));
      if (candidate.differences <= MAX_SHAPE_DIFFERENCES &&
          (best < 0 || candidate.differences < m.differences)) {
        best = index;
        m = candidate;
      }
    }
    if (best >= 0) {
      const std::vector<Cell> cells = builtin_cells(best);
      double columns = 0, rows = 0;
      for (const Cell& c : cells) {
        columns = std::max(columns, c.column);
        rows = std::max(rows, c.row);
      }
      for (int i = 0; i < count; ++i) {
        const Cell c = cells[static_cast<size_t>(m.order[static_cast<size_t>(i)])];
        layout.processors[positions[static_cast<size_t>(i)]] = {c.column * COLUMN, -c.row * ROW};
      }
      layout.centre = {columns * COLUMN / 2, -rows * ROW / 2};
      return layout;
    }
  }
  // A circle, starting at the top and going clockwise in position order.
  const double radius = count == 1 ? 0 : std::max(MIN_RADIUS, MIN_CHORD / 2 / std::sin(PI / count));
  for (int i = 0; i < count; ++i) {
    const double angle = PI / 2 - 2 * PI * i / count;
    layout.processors[positions[static_cast<size_t>(i)]] = {radius * std::cos(angle),
                                                            radius * std::sin(angle)};
  }
  return layout;
}

PicturePoint device_place(const PictureLayout& layout, PicturePoint p, int chain_slot, int chains,
                          int index) {
  double dx = p.x - layout.centre.x, dy = p.y - layout.centre.y;
  const double length = std::hypot(dx, dy);
  // Straight out along the nearer axis, so that a chain runs up, down or sideways.
  if (length < 0.01) {
    dx = 0;
    dy = -1;
  } else if (std::abs(dx) > std::abs(dy)) {
    dx = dx > 0 ? 1 : -1;
    dy = 0;
  } else {
    dx = 0;
    dy = dy > 0 ? 1 : -1;
  }
  const double spread =
      (chain_slot - (chains - 1) / 2.0) * (dx != 0 ? CHAIN_SPREAD : CHAIN_SPREAD_ACROSS);
  const double out = (dx != 0 ? DEVICE_STEP_ACROSS : DEVICE_STEP) * (index + 1);
  return {p.x + dx * out - dy * spread, p.y + dy * out + dx * spread};
}

}  // namespace htfabric::cli
