// Which graph of the topology list the run matched, and with which renumbering. The module keeps
// no record of it once it returns, so the view finds it again the way matching does: the link
// pattern the programmed routes express (a node routes straight to exactly the nodes it is
// linked to), searched against the list in order with the same candidate order.
#pragma once

#include <vector>

#include "cli/board_file.h"
#include "cli/fabric_view.h"
#include "coherent/topology.h"
#include "sim/machine.h"

namespace htfabric::cli {

TopologyView find_matched_topology(const sim::Machine& machine, const BoardFile& board,
                                   const FabricView& view);

// The graphs matching tries for this board: the built-in list, or the platform's own graphs.
std::vector<const TopologyGraph*> topology_list(const BoardFile& board);

// The shape of built-in graph `index` ("square"), or "" outside the built-in list.
const char* builtin_shape(int index);

}  // namespace htfabric::cli
