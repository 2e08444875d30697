// Link programming: the selected widths and frequency of every recorded link written into the link
// registers at both of its ends, after the platform's last word on each end.
#include "core/events.h"
#include "core/platform_hooks.h"
#include "family/link_frequency.h"
#include "family/family_ops.h"
#include "hw/capability.h"
#include "hw/config_access.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

constexpr uint8_t WIDTH_CODE_BITS = 7;
constexpr uint8_t WIDTH_OUT_SHIFT = 4;  // output code in the high nibble of the width byte

}  // namespace

// Input width code in bits 2:0, output width code in bits 6:4; bits 3 and 7 stay 0. Both
// templates hold the same conversion, so it is called directly.
uint32_t width_byte(const PortRecord* end, const FamilyOps* ops) {
  const uint32_t in = encode_width(end->sel_width_in, ops) & WIDTH_CODE_BITS;
  const uint32_t out = encode_width(end->sel_width_out, ops) & WIDTH_CODE_BITS;
  return in | (out << WIDTH_OUT_SHIFT);
}

namespace {

// A link above the first generation's frequencies runs with retry and scrambling.
uint32_t gen3_flag(const PortRecord* end) {
  return end->sel_freq > FREQUENCY_INDEX_GEN1_LIMIT ? 1 : 0;
}

// The platform's last chance to change this end's values; what it leaves is programmed.
void ask_platform(PortRecord* end, const PlatformConfig* config) {
  if (end->kind == PORT_PROCESSOR) {
    hook_override_processor_port(config, end->node, end->link, &end->sel_width_in,
                                 &end->sel_width_out, &end->sel_freq);
    return;
  }
  hook_override_io_port(config, end->node, end->host_link, end->host_depth, end->link,
                        &end->sel_width_in, &end->sel_width_out, &end->sel_freq);
}

void program_processor_end(const PortRecord* end, ConfigAddress link_registers,
                           const FamilyOps* ops) {
  const uint32_t widths = width_byte(end, ops);
  write_field_keep_crc(link_registers + link_block::LINK_CONTROL, link_block::WIDTH_SELECT, &widths,
                       ops);
  uint32_t frequency = end->sel_freq;
  write_field(link_registers + link_block::LINK_FREQUENCY, link_block::FREQUENCY, &frequency, ops);
  const uint32_t gen3 = gen3_flag(end);
  write_field(node_register(end->node, node_reg::LINK_RETRY_CONTROLS, end->link),
              node_reg::LINK_GEN3_RETRY, &gen3, ops);
  write_field(node_register(end->node, node_reg::LINK_EXTENDED_CONTROLS, end->link),
              node_reg::LINK_GEN3_SCRAMBLE, &gen3, ops);
}

void program_device_end(const FabricState* state, const PortRecord* end, const FamilyOps* ops) {
  const ConfigAddress control = device::LINK_CONTROLS.at(end->address, end->link);
  const uint32_t widths = width_byte(end, ops);
  write_field_keep_crc(control, device::WIDTH_SELECT, &widths);
  uint32_t frequency = end->sel_freq;
  write_field_keep_errors(device::LINK_FREQUENCIES.at(end->address, end->link), device::FREQUENCY,
                          &frequency);
  const uint32_t gen3 = gen3_flag(end);
  const ConfigAddress function = function_address(control);

  const uint32_t retry =
      find_capability(function, device::EXTENDED_CAPABILITY_MASK, device::RETRY_CAPABILITY);
  if (retry != CAPABILITY_NONE) {
    const uint8_t enable = static_cast<uint8_t>(device::RETRY_ENABLE_LINK_STRIDE * end->link);
    write_field(retry + device::RETRY_CONTROL, enable, enable, &gen3);
  } else if (gen3 != 0) {
    raise_event<EV_RETRY_CAP_MISSING>(state, end->node, end->host_link, end->host_depth);
  }

  const uint32_t gen3_cap =
      find_capability(function, device::EXTENDED_CAPABILITY_MASK, device::GEN3_CAPABILITY);
  if (gen3_cap != CAPABILITY_NONE) {
    write_field(device::GEN3_LINK_CONTROLS.at(gen3_cap, end->link), device::GEN3_ENABLE, &gen3);
  } else if (gen3 != 0) {
    raise_event<EV_GEN3_CAP_MISSING>(state, end->node, end->host_link, end->host_depth);
  }
}

}  // namespace

void apply_link_data(FabricState* state, const FamilyOps* ops) {
  for (uint16_t i = 0; i < 2 * state->link_count; ++i) {
    PortRecord* end = &state->ports[i];
    if (end->ganged != 0) {
      const uint32_t one = 1;
      write_field(node_register(end->node, node_reg::LINK_EXTENDED_CONTROLS, end->link),
                  node_reg::LINK_GANGED, &one, ops);
    }
    ask_platform(end, state->config);

    if (end->kind == PORT_PROCESSOR) {
      program_processor_end(end, end->address, ops);
      continue;
    }
    program_device_end(state, end, ops);
  }
}

}  // namespace htfabric
