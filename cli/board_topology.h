// Platform topology graphs in board files: a graph is its list of rows, a row a string of
// four-hex-digit cells ("06FF 0411 0222") or a list of such cells. Cell (a, b) holds the broadcast
// byte, then the route byte (request route in the low digit, response route in the high one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/board_checker.h"

namespace htfabric::cli {

// One place where a graph breaks the rules the module checks before matching may use it: 1 to 8
// nodes, a symmetric link relation, and in every row only routes and broadcast bits that name nodes
// linked to the row's node. The module passes over a graph with any such breach.
struct GraphBreach {
  std::optional<std::pair<uint8_t, uint8_t>> entry;  // (row, column); none for the node count
  std::string message;                               // "entry (0, 1): ..."
};

// Every breach of `graph` (its bytes), in the order the module looks at them: none for a graph
// that matching may use.
std::vector<GraphBreach> graph_breaches(const std::vector<uint8_t>& graph);

// The graphs' bytes (node count, then the entries row by row). A graph must have a cell of four
// hexadecimal digits for every pair of its rows; one that breaks the module's rules still loads,
// with a warning at its first breach, since the module's behaviour for it is defined: it passes
// over the graph. So does a self entry whose route byte is not FFh (the module does not use the
// routes of a self entry).
std::optional<std::vector<std::vector<uint8_t>>> read_topology_list(Checker& c, const json& v,
                                                                    const std::string& pointer);

// The rows of a graph as strings of cells ("06FF 0411 0222"), for writing a graph back out.
std::vector<std::string> topology_rows(const std::vector<uint8_t>& graph);

}  // namespace htfabric::cli
