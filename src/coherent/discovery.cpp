// Coherent discovery: numbers every processor node reachable from node 0 in the order found,
// records every coherent link once as a pair of ends, and keeps the adjacency that matching
// compares. While it goes, it opens temporary routes so that node 0 reaches every node found so far
// and, through the probe identifier n + 1, the far end of the link of node n under examination.
#include "coherent/coherent.h"
#include "core/events.h"
#include "core/platform_hooks.h"
#include "family/family_ops.h"
#include "hw/bits.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

// A coherent link failed at one end only must not be used from the other: the two ends would be
// left at different widths and frequencies, and routes and broadcasts sent over it are lost. A
// failure that shows at either end therefore takes the link out at both, and is announced with
// the event of the end that shows it (report_link_failure, with the CRC flags check_link_failure
// read there) once discovery has come to both ends. check_link_failure reports nothing for an
// end whose flag stays set or whose traffic is stopped.

// Announces the failed ends of nodes first to last - 1 that no event named yet. False when there
// were none.
bool announce_failed_ends(uint8_t first, uint8_t last, FabricState* state) {
  bool announced = false;
  for (uint8_t n = first; n < last; ++n) {
    for (uint8_t l = 0; l < MAX_LINKS; ++l) {
      uint8_t& failed = state->failed_ends[n][l];
      if (failed == 0) continue;
      report_link_failure(state, n, l, failed - 1u);
      failed = 0;
      announced = true;
    }
  }
  return announced;
}

// Node 0's routes for every destination keep requests and responses at node 0 and forward no
// broadcast: the fabric is node 0 alone.
void reset_node0_routes(FabricState* state) {
  const FamilyOps* ops = state->ops;
  for (uint8_t d = 0; d < ops->max_nodes; ++d) {
    ops->write_full_route(0, d, ROUTE_SELF, ROUTE_SELF, 0, ops);
  }
}

// An incompatible node: node 0 stops its own coherent links and stands alone. Its pairs go once
// their neighbours are counted (discover_coherent).
void isolation_exit(FabricState* state) {
  const FamilyOps* ops = state->ops;
  state->last_node = 0;
  for (uint8_t l = 0; l < ops->max_links; ++l) {
    if (ops->is_coherent_link(0, l, ops)) ops->stop_link(0, l, ops);
  }
  reset_node0_routes(state);
}

// Too many nodes for the smallest capacity: node 0 stands alone, its links left running.
void capacity_exit(FabricState* state) {
  state->last_node = 0;
  reset_node0_routes(state);
}

void raise_incompatible(FabricState* state, uint8_t node, uint8_t link) {
  raise_event<EV_INCOMPATIBLE_NODE>(state, node, link, state->last_node);
}

// The first pair whose far end is the node: the pair over which the node was found; link_count
// for node 0.
uint8_t discovery_pair(uint8_t node, const FabricState* state) {
  uint8_t k = 0;
  while (k < state->link_count && state->ports[2 * k + 1].node != node) ++k;
  return k;
}

// The pair recorded from the link's other end, whose far end is then this link; link_count when
// there is none.
uint8_t pair_with_far_end(uint8_t node, uint8_t link, const FabricState* state) {
  uint8_t k = 0;
  while (k < state->link_count) {
    const PortRecord& far_end = state->ports[2 * k + 1];
    if (far_end.node == node && far_end.link == link) break;
    ++k;
  }
  return k;
}

// Node n's link l shows a failure. When its other end was followed already, the link is in the
// records: it is announced now and its pair taken out once discovery is over (the temporary
// routes may still run over it until then). Otherwise the end is kept for the other end's turn.
// `failed` is check_link_failure's answer, 1 + the end's CRC flags.
void note_failed_end(uint8_t node, uint8_t link, uint8_t failed, FabricState* state) {
  const uint8_t k = pair_with_far_end(node, link, state);
  if (k < state->link_count) {
    state->ports[2 * k + 1].kind = PORT_FAILED;
    report_link_failure(state, node, link, failed - 1u);
  } else {
    state->failed_ends[node][link] = failed;
  }
}

bool passed_over(uint8_t node, uint8_t link, FabricState* state) {
  const FamilyOps* ops = state->ops;
  if (hook_skip_link(state->config, node, link)) return true;
  const uint8_t failed = ops->check_link_failure(node, link, state, ops);
  if (failed != 0) {
    note_failed_end(node, link, failed, state);
    return true;
  }
  if (!ops->is_coherent_link(node, link, ops)) return true;
  if (pair_with_far_end(node, link, state) < state->link_count) return true;
  if (ops->special_link_case(node, link, state, ops)) return true;
  // The last node has no probe identifier (there is no node number 8, no routing-table entry and
  // no configuration device for it), so its far end cannot be examined from here.
  if (node + 1 >= MAX_NODES) return true;
  return false;
}

void count_neighbours(uint8_t a, uint8_t b, FabricState* state) {
  if (state->fabric_links[a][b] == 0) {
    ++state->node_degree[a];
    ++state->node_degree[b];
    state->fabric_links[a][b] = 1;
    state->fabric_links[b][a] = 1;
  }
}

void record_pair(uint8_t node, uint8_t link, uint8_t far_node, FabricState* state) {
  const FamilyOps* ops = state->ops;
  const uint8_t probe = static_cast<uint8_t>(node + 1);
  PortRecord& near_end = state->ports[2 * state->link_count];
  PortRecord& far_end = state->ports[2 * state->link_count + 1];
  near_end.kind = PORT_PROCESSOR;
  near_end.link = link;
  near_end.node = node;
  far_end.kind = PORT_PROCESSOR;
  // The far node's default link is the link the probe arrived on.
  far_end.link = ops->read_default_link(probe, ops);
  far_end.node = far_node;
  ++state->link_count;
}

// Takes out the pairs whose far end showed a failure, keeping the others in their order (the
// first pair toward a node still decides its links), and counts the neighbours the kept pairs
// join. Only an exit leaves pairs with last_node 0: its fabric is node 0 alone, though the
// neighbours stay counted.
void keep_working_pairs(FabricState* state) {
  uint8_t kept = 0;
  for (uint8_t k = 0; k < state->link_count; ++k) {
    const PortRecord* pair = &state->ports[2 * k];
    if (pair[1].kind == PORT_FAILED) continue;
    count_neighbours(pair[0].node, pair[1].node, state);
    byte_copy(&state->ports[2 * kept], pair, 2 * sizeof(PortRecord));
    ++kept;
  }
  state->link_count = state->last_node == 0 ? 0 : kept;
}

// Examines the far end of a link that passed every test. Returns false when discovery ends.
bool follow_link(uint8_t node, uint8_t link, FabricState* state) {
  const FamilyOps* ops = state->ops;
  const uint8_t probe = static_cast<uint8_t>(node + 1);

  ops->write_route(node, probe, link, ops);
  if (!ops->is_compatible(probe, ops)) {
    // A probe over a healthy end whose far end is the failed end of a node examined already may
    // not arrive (a set end-of-chain or transmitter-off bit carries no traffic; an ancestor of
    // this node sends the probe identifier back to it): the far node then reads as incompatible.
    // Discovery still gives up, but first announces the failed ends no event named yet: the far
    // end may be one of them.
    announce_failed_ends(0, node, state);
    raise_incompatible(state, node, link);
    isolation_exit(state);
    return false;
  }

  uint8_t token = ops->read_token(probe, ops);
  // A token above every number given so far is stale or corrupt: the far node cannot be placed
  // in the fabric (nor in its eight-node tables), so it is treated as incompatible.
  if (token != 0 && token > state->last_node) {
    raise_incompatible(state, node, link);
    isolation_exit(state);
    return false;
  }
  if (token == 0) {
    ++state->last_node;
    if (!ops->check_node_capacity(probe, state, ops)) {
      raise_event<EV_NODE_CAPACITY>(state, node, link, state->node_limit, state->last_node);
      capacity_exit(state);
      return false;
    }
    token = state->last_node;
    ops->write_token(probe, token, ops);
    raise_event<EV_NODE_DISCOVERED>(state, node, link, token);
  }

  // A node examined before this one: had its end of the link been usable, it would have recorded
  // the link, so its end was passed over and the link is out. Its routing is on, so its default
  // link no longer tells which link the probe arrived on: the failed ends it showed and no event
  // named yet are announced. An end it passed over for another reason (skipped by the platform,
  // or not reading as coherent) left none: the link is then announced by this end.
  if (token < node) {
    if (!announce_failed_ends(token, static_cast<uint8_t>(token + 1), state)) {
      report_link_failure(state, node, link, 0);
    }
    return true;
  }

  if (state->link_count == MAX_PORT_PAIRS) {
    raise_event<EV_LINK_TABLE_FULL>(state, node, link, token, state->last_node, ops->max_links);
    return false;
  }
  record_pair(node, link, token, state);
  return true;
}

// Gives node n its routes toward node 0 and from its ancestors, then its number.
void prepare_node(uint8_t node, FabricState* state) {
  const FamilyOps* ops = state->ops;
  if (node != 0) {
    route_to_node(node, node, state);
    const uint8_t probe = static_cast<uint8_t>(node + 1);
    if (probe < MAX_NODES) route_to_node(node, probe, state);
    const uint8_t default_link = ops->read_default_link(node, ops);
    ops->write_route(node, 0, default_link, ops);
  }
  ops->write_node_id(node, node, ops);
  ops->enable_routing(node, ops);
  state->routing_enabled = static_cast<uint8_t>(state->routing_enabled | (1u << node));
}

// last_node grows while the loop runs: nodes are examined in the order they were numbered.
void examine_nodes(FabricState* state) {
  const FamilyOps* ops = state->ops;
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    prepare_node(node, state);
    for (uint8_t link = 0; link < ops->max_links; ++link) {
      if (passed_over(node, link, state)) continue;
      if (!follow_link(node, link, state)) return;
    }
  }
}

}  // namespace

void discover_coherent(FabricState* state) {
  const FamilyOps* ops = state->ops;
  if (ops->is_unsupported_model(0, ops)) {
    raise_incompatible(state, 0, LINK_ABSENT);
    isolation_exit(state);
    return;
  }

  examine_nodes(state);
  keep_working_pairs(state);
}

// The routes run from node 0 down the discovery tree and end at the node's parent; the node's own
// entry is not written. Every parent has a lower number than its child, so the walk up the tree
// passes at most MAX_NODES - 1 parents. It is a loop over a short list, not a recursion, because
// firmware runs on a small stack.
void route_to_node(uint8_t node, uint8_t destination, FabricState* state) {
  uint8_t parent_pairs[MAX_NODES];
  uint8_t count = 0;
  while (node != 0 && count < MAX_NODES) {
    const uint8_t k = discovery_pair(node, state);
    if (k == state->link_count) break;
    parent_pairs[count++] = k;
    node = state->ports[2 * k].node;
  }
  while (count-- > 0) {
    const PortRecord& parent = state->ports[2 * parent_pairs[count]];
    state->ops->write_route(parent.node, destination, parent.link, state->ops);
  }
}

}  // namespace htfabric
