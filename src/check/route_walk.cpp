// The routes as read back, walked over the coherent links the run recorded. A route that is right
// entry by entry can still fail as a whole (a platform graph that sends two nodes to each other,
// or a link the records do not join), and the registers may hold what no entry check expected.
#include "check/self_check.h"
#include "core/events.h"
#include "family/family_ops.h"
#include "hw/bits.h"
#include "hw/config_access.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"

namespace htfabric {
namespace {

constexpr uint8_t ROUTE_REQUEST = 0;  // the kinds of the EV_CHECK_ROUTE record
constexpr uint8_t ROUTE_RESPONSE = 1;
constexpr uint8_t ROUTE_BROADCAST = 2;
constexpr uint8_t NO_NODE = 0xFF;  // "at node" of a fault that no single entry causes
constexpr uint32_t SELF_BIT = 1;   // bit 0 of a route field: the node itself

// One route field of the entry for `destination` at `node`: bit 0 the node itself, bit l + 1 link
// l. `self` is the field's bit for the node itself.
uint32_t route_field(const FabricState* state, uint8_t node, uint8_t destination, uint32_t self) {
  const FamilyOps* ops = state->ops;
  uint32_t entry;
  config_read(node_register(node, node_reg::ROUTE_ENTRIES, destination), &entry, ops);
  const uint32_t field = (1u << (ops->max_links + 1)) - 1;
  return (entry >> highest_set_bit(self)) & field;
}

uint8_t bits_set(uint32_t value) {
  uint8_t count = 0;
  for (; value != 0; value &= value - 1) ++count;
  return count;
}

// A recorded end on `node` that carries `link`: its own link, or, ganged, either sublink of it.
bool end_carries(const PortRecord* end, uint8_t node, uint8_t link) {
  if (end->kind != PORT_PROCESSOR || end->node != node) return false;
  if (end->link == link) return true;
  return end->ganged != 0 && end->link == link_block::processor_link_of(link);
}

// The node at the far end of `node`'s link, by the recorded coherent pairs; NO_NODE when none.
uint8_t far_node(const FabricState* state, uint8_t node, uint8_t link) {
  for (uint8_t k = 0; k < state->link_count; ++k) {
    const PortRecord* a = &state->ports[2 * k];
    const PortRecord* b = a + 1;
    if (a->kind != PORT_PROCESSOR || b->kind != PORT_PROCESSOR) continue;
    if (end_carries(a, node, link)) return b->node;
    if (end_carries(b, node, link)) return a->node;
  }
  return NO_NODE;
}

// The link of the single link bit of a route field (bit l + 1).
uint8_t field_link(uint32_t field) {
  return static_cast<uint8_t>(highest_set_bit(field) - 1);
}

// Follows a request or response from `source` toward `destination`, at most last_node hops: a
// route that is longer passes some node twice, and the table sends it round for ever.
void walk(const FabricState* state, uint8_t source, uint8_t destination, uint8_t kind,
          uint32_t self) {
  uint8_t at = source;
  for (uint8_t hops = 0;; ++hops) {
    const uint32_t field = route_field(state, at, destination, self);
    if (bits_set(field) != 1) break;
    if (field == SELF_BIT) {
      if (at == destination) return;
      break;
    }
    const uint8_t next = far_node(state, at, field_link(field));
    if (next == NO_NODE || hops == state->last_node) break;
    at = next;
  }
  raise_event<EV_CHECK_ROUTE>(state, source, destination, kind, at);
}

// A broadcast from `source` is delivered at every node it reaches and forwarded as that node's
// entry for `source` says; a second copy is counted, not forwarded again.
void broadcast(const FabricState* state, uint8_t source) {
  const FamilyOps* ops = state->ops;
  const uint32_t self = 1u << ops->self_broadcast_shift;
  uint8_t arrivals[MAX_NODES];
  uint8_t sender[MAX_NODES];
  uint8_t forwarded[MAX_NODES];
  byte_fill(arrivals, 0, sizeof arrivals);
  byte_fill(forwarded, 0, sizeof forwarded);
  arrivals[source] = 1;
  sender[source] = NO_NODE;
  // Every pass forwards from one more node, so at most last_node + 1 passes do anything.
  for (uint8_t pass = 0; pass <= state->last_node; ++pass) {
    uint8_t at = 0;
    while (at <= state->last_node && (arrivals[at] == 0 || forwarded[at])) ++at;
    if (at > state->last_node) break;
    forwarded[at] = 1;
    const uint32_t field = route_field(state, at, source, self);
    if ((field & SELF_BIT) == 0)
      raise_event<EV_CHECK_ROUTE>(state, source, at, ROUTE_BROADCAST, at);
    for (uint8_t link = 0; link < ops->max_links; ++link) {
      if (((field >> (link + 1)) & 1u) == 0) continue;
      const uint8_t next = far_node(state, at, link);
      if (next == NO_NODE) {
        raise_event<EV_CHECK_ROUTE>(state, source, at, ROUTE_BROADCAST, at);
        continue;
      }
      ++arrivals[next];
      sender[next] = at;
    }
  }
  for (uint8_t node = 0; node <= state->last_node; ++node) {
    if (arrivals[node] == 1) continue;
    raise_event<EV_CHECK_ROUTE>(state, source, node, ROUTE_BROADCAST,
                                arrivals[node] == 0 ? NO_NODE : sender[node]);
  }
}

}  // namespace

void check_routes(const FabricState* state) {
  const FamilyOps* ops = state->ops;
  for (uint8_t s = 0; s <= state->last_node; ++s) {
    for (uint8_t d = 0; d <= state->last_node; ++d) {
      walk(state, s, d, ROUTE_REQUEST, ops->self_request_route);
      walk(state, s, d, ROUTE_RESPONSE, ops->self_response_route);
    }
    broadcast(state, s);
  }
}

}  // namespace htfabric
