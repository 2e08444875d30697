// One chain: its bus range and configuration map entry, then the walk of its devices, either by
// the platform's manual list or automatically.
#include "chains/chain_walk.h"
#include "chains/chains.h"
#include "core/events.h"
#include "core/platform_hooks.h"
#include "family/family_ops.h"

namespace htfabric {
namespace {

constexpr uint8_t LAST_BUS = 0xFF;

// Whether buses first to last share a bus with the range of a chain numbered before.
bool buses_taken(const FabricState* state, uint8_t first, uint8_t last) {
  for (uint8_t i = 0; i < state->bus_maps_used; ++i) {
    const BusMapRecord& m = state->bus_maps[i];
    if (first <= m.subordinate_bus && m.secondary_bus <= last) return true;
  }
  return false;
}

// Picks the chain's secondary and subordinate bus: the platform's numbers when its hook supplies
// them, otherwise the next bus_step buses. False when the chain must be left alone. Every node has
// only four configuration map entries, so a chain that would need a fifth is refused however it
// was numbered. Kept out of line: inlined, its temporaries would widen init_chain's frame, which
// lies on the deepest stack path of the run (the chain walks below it).
[[gnu::noinline]] bool choose_bus_numbers(uint8_t node, uint8_t link, FabricState* state,
                                          uint8_t* secondary_bus, uint8_t* subordinate_bus) {
  const PlatformConfig* config = state->config;
  if (hook_assign_bus_numbers(config, node, link, secondary_bus, subordinate_bus)) {
    if (state->bus_maps_used >= BUS_MAPS_PER_NODE) {
      raise_event<EV_BUS_MAPS_EXHAUSTED>(state, node, link);
      return false;
    }
    return true;
  }
  // A step of 0 buses has nothing to give any chain.
  if (state->next_bus >= config->bus_limit || config->bus_step == 0) {
    raise_event<EV_BUS_NUMBERS_EXHAUSTED>(state, node, link, state->next_bus);
    return false;
  }
  if (state->bus_maps_used >= BUS_MAPS_PER_NODE) {
    raise_event<EV_BUS_MAPS_EXHAUSTED>(state, node, link);
    return false;
  }
  // Bus numbers end at FFh: a range that would run past it stops there instead of wrapping round
  // to a subordinate bus below the secondary one, which would cover no bus at all.
  const uint8_t buses_above = static_cast<uint8_t>(config->bus_step - 1);
  const uint8_t last = buses_above > LAST_BUS - state->next_bus
                           ? LAST_BUS
                           : static_cast<uint8_t>(state->next_bus + buses_above);
  // next_bus advances modulo 256: past a range that reached FFh it starts again from the low
  // buses, which an earlier chain may hold. Two chains never share a bus (an access would reach
  // one of them only), so there are no buses left for this one.
  if (buses_taken(state, state->next_bus, last)) {
    raise_event<EV_BUS_NUMBERS_EXHAUSTED>(state, node, link, state->next_bus);
    return false;
  }
  *secondary_bus = state->next_bus;
  *subordinate_bus = last;
  state->next_bus = static_cast<uint8_t>(state->next_bus + config->bus_step);
  return true;
}

}  // namespace

void init_chain(uint8_t node, uint8_t link, FabricState* state) {
  const PlatformConfig* config = state->config;
  const FamilyOps* ops = state->ops;

  uint8_t secondary_bus = 0;
  uint8_t subordinate_bus = 0;
  if (!choose_bus_numbers(node, link, state, &secondary_bus, &subordinate_bus)) return;

  // The range must be reachable before any device on the chain is touched.
  ops->set_bus_map(state->bus_maps_used, secondary_bus, subordinate_bus, node, link, state, ops);
  state->bus_maps[state->bus_maps_used] = {node, link, secondary_bus, subordinate_bus,
                                           CHAIN_WALK_MANUAL};
  state->bus_maps_used = static_cast<uint8_t>(state->bus_maps_used + 1);

  ChainWalk walk = {node, link, secondary_bus, 0, 0, 0};
  const uint8_t* list = nullptr;
  if (hook_manual_chain_list(config, node, link, &list)) {
    enumerate_chain_from_list(&walk, list, state);
    return;
  }
  state->bus_maps[state->bus_maps_used - 1].walk = CHAIN_WALK_OPEN_END;
  enumerate_chain_automatically(&walk, state);
}

}  // namespace htfabric
