// Width and frequency selection: every link gets the widest width in each direction and the
// highest frequency that both of its ends and the platform's limits allow.
#include "core/platform_hooks.h"
#include "family/link_frequency.h"
#include "links/links.h"

namespace htfabric {
namespace {

struct LinkLimits {
  uint8_t width_a_to_b;
  uint8_t width_b_to_a;
  uint16_t frequencies;
};

// At most one hook is asked per pair: the processor one for a coherent link, the chain one for
// every pair with a device end.
LinkLimits ask_platform(const FabricState* state, const PortRecord* a, const PortRecord* b) {
  LinkLimits limits{WIDTH_FULL, WIDTH_FULL, FREQUENCY_MASK_ANY};
  if (a->kind == PORT_PROCESSOR && b->kind == PORT_PROCESSOR) {
    hook_limit_processor_link(state->config, a->node, a->link, b->node, b->link,
                              &limits.width_a_to_b, &limits.width_b_to_a, &limits.frequencies);
    return limits;
  }
  hook_limit_io_link(state->config, b->node, b->host_link, b->host_depth, &limits.width_a_to_b,
                     &limits.width_b_to_a, &limits.frequencies);
  return limits;
}

uint8_t narrowest(uint8_t transmit, uint8_t receive, uint8_t limit) {
  uint8_t width = transmit;
  if (receive < width) width = receive;
  if (limit < width) width = limit;
  return width;
}

}  // namespace

void select_link_params(FabricState* state) {
  for (uint8_t k = 0; k < state->link_count; ++k) {
    PortRecord* a = &state->ports[2 * k];
    PortRecord* b = &state->ports[2 * k + 1];
    const LinkLimits limits = ask_platform(state, a, b);

    const uint16_t common = static_cast<uint16_t>(a->freq_caps & b->freq_caps & limits.frequencies);
    a->common_freq_caps = common;
    b->common_freq_caps = common;
    const uint8_t frequency = select_frequency(common);
    a->sel_freq = frequency;
    b->sel_freq = frequency;

    const uint8_t downstream = narrowest(a->max_width_out, b->max_width_in, limits.width_a_to_b);
    a->sel_width_out = downstream;
    b->sel_width_in = downstream;
    const uint8_t upstream = narrowest(b->max_width_out, a->max_width_in, limits.width_b_to_a);
    a->sel_width_in = upstream;
    b->sel_width_out = upstream;
  }
}

}  // namespace htfabric
