// Platform topology graphs in board files: a graph is its list of rows, a row a string of
// four-hex-digit cells ("06FF 0411 0222") or a list of such cells. Cell (a, b) holds the broadcast
// byte, then the route byte (request route in the low digit, response route in the high one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_checker.h"

namespace htfabric::cli {

// The graphs' bytes (node count, then the entries row by row). Every graph must keep the rules the
// module matches by: a symmetric link relation, routes and broadcast bits that name only nodes
// linked to the row's node, and FFh as the route byte of each self entry.
std::optional<std::vector<std::vector<uint8_t>>> read_topology_list(Checker& c, const json& v,
                                                                    const std::string& pointer);

// The rows of a graph as strings of cells ("06FF 0411 0222"), for writing a graph back out.
std::vector<std::string> topology_rows(const std::vector<uint8_t>& graph);

}  // namespace htfabric::cli
