// Why a fabric fell back to node 0 alone: a link that failed at one end only, discovery giving up
// at a node that cannot join or beyond the capacity, or a discovered fabric that no graph of the
// topology list fits. For the last, what discovery found (its nodes, links and degrees) and the
// graphs of the list that come closest, each with where it differs under its best renumbering.
// The module keeps none of this once it returns; it is found again from the events, the node
// numbers the processors still hold, the links' states and the wiring.
#pragma once

#include <vector>

#include "cli/board_file.h"
#include "cli/fabric_view.h"
#include "coherent/topology.h"

namespace htfabric::cli {

// How many of the closest graphs the report shows.
constexpr size_t CLOSEST_GRAPHS_SHOWN = 3;

// Needs the view's events, nodes and links (with their states) in place.
// `builtin`: the list is the built-in one, whose graphs have shapes.
FallbackView explain_fallback(const FabricView& view, const std::vector<const TopologyGraph*>& list,
                              bool builtin);

}  // namespace htfabric::cli
