// How a configuration access for a processor node travels: from position 0, by each processor's
// routing state, over coherent links that lead on, until a processor claims it or it aborts.
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "sim/family_description.h"
#include "sim/machine_impl.h"

namespace sim {
namespace {

namespace lb = htfabric::link_block;
namespace nr = htfabric::node_reg;

constexpr int MAX_HOPS = 16;  // beyond this the access is taken for a routing loop

bool is_type(const ProcessorState& p, uint32_t block, uint32_t type) {
  return lb::LINK_TYPE_CODE.get(p.regs.read(block + lb::LINK_TYPE)) == type;
}
bool is_stopped(const ProcessorState& p, uint32_t block) {
  return lb::STOP_BITS.get(p.regs.read(block + lb::LINK_CONTROL)) != 0;
}

}  // namespace

std::pair<int, uint8_t> Machine::Impl::lead_on(int position, uint8_t link) const {
  const ProcessorState& p = processors[position];
  if (link >= p.link_count) return {-1, 0};
  const Wire& w = p.wires[link];
  if (w.kind != Wire::Kind::Processor) return {-1, 0};
  const ProcessorState& q = processors[w.peer];
  const uint32_t here = link_block_offset(link);
  const uint32_t there = link_block_offset(w.peer_link);
  if (!is_type(p, here, lb::LINK_TYPE_COHERENT)) return {-1, 0};
  if (!is_type(q, there, lb::LINK_TYPE_COHERENT)) return {-1, 0};
  if (is_stopped(p, here) || is_stopped(q, there)) return {-1, 0};
  return {w.peer, w.peer_link};
}

int Machine::Impl::route_to_node(uint8_t node) {
  if (!options.route_cache) return walk_to_node(node);
  int& cached = route_cache[node % NODE_NUMBERS];
  if (cached != ROUTE_UNKNOWN) return cached;
  route_learned = false;
  const int claimant = walk_to_node(node);
  // A processor that learned a new default link on the way may steer the same access elsewhere
  // next time: such a walk is not remembered.
  if (!route_learned) cached = claimant;
  return claimant;
}

int Machine::Impl::walk_to_node(uint8_t node) {
  const uint32_t control_offset = processor_offset(nr::F0, nr::ROUTING_CONTROL);
  int current = 0;
  int arrived = -1;  // the link the access came in on; -1 at the starting processor
  for (int hops = 0;; ++hops) {
    ProcessorState& p = processors[current];
    const uint32_t control = p.regs.read(control_offset);
    uint8_t out = 0;
    if (nr::ROUTING_DISABLED.get(control) != 0) {
      // Routing table not in use: a processor reached over a link takes the access and learns
      // that link as the way back; the starting processor answers for its own node number only.
      if (arrived >= 0) {
        const auto a = static_cast<uint32_t>(arrived);
        const uint32_t learned = nr::DEFAULT_LINK_HIGH.put(
            nr::DEFAULT_LINK_LOW.put(control, a & 3u), a >> nr::DEFAULT_LINK_HIGH_SHIFT);
        if (learned != control) {
          p.regs.poke(control_offset, learned);
          forget_routes();
          route_learned = true;
        }
        return current;
      }
      if (nr::NODE_NUMBER.get(p.regs.read(processor_offset(nr::F0, nr::NODE_ID))) == node) {
        return current;
      }
      out =
          static_cast<uint8_t>(nr::DEFAULT_LINK_LOW.get(control) |
                               (nr::DEFAULT_LINK_HIGH.get(control) << nr::DEFAULT_LINK_HIGH_SHIFT));
    } else {
      const uint32_t entry =
          p.regs.read(processor_offset(nr::ROUTE_ENTRIES.function, nr::ROUTE_ENTRIES.reg(node)));
      const uint32_t route = route_field(family_description(p.family), RouteKind::Request, entry);
      if ((route & 1u) != 0) return current;
      if (route == 0) return -1;
      out = static_cast<uint8_t>(__builtin_ctz(route) - 1);
    }
    if (hops >= MAX_HOPS) return -1;
    const auto [next, link] = lead_on(current, out);
    if (next < 0) return -1;
    current = next;
    arrived = link;
  }
}

}  // namespace sim
