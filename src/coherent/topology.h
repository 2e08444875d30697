// Topology graphs: byte strings of 1 + 2*n*n bytes (node count, then per entry (a, b) its
// broadcast byte and its route byte: request route bits 3:0, response route bits 7:4).
#pragma once

#include <stdint.h>

#include "core/htfabric.h"

namespace htfabric {

// The built-in list: 16 graphs, then NULL.
const TopologyGraph* const* builtin_topologies();

uint8_t graph_node_count(const TopologyGraph* graph);
uint8_t graph_broadcast_links(const TopologyGraph* graph, uint8_t a, uint8_t b);
uint8_t graph_request_route(const TopologyGraph* graph, uint8_t a, uint8_t b);
uint8_t graph_response_route(const TopologyGraph* graph, uint8_t a, uint8_t b);
uint8_t graph_is_edge(const TopologyGraph* graph, uint8_t a, uint8_t b);

// True when the graph keeps the rules of the format: 1 to 8 nodes, a symmetric link relation, and
// in every row a only routes and broadcast bits that name nodes linked to a (the self entry's
// route byte aside). Matching passes over any other graph, so that no route it would compute
// names a link that does not exist.
uint8_t graph_is_well_formed(const TopologyGraph* graph);

}  // namespace htfabric
