// Link capability gathering: the width and frequency figures of both ends of every recorded link
// (the processor ends limited by their family's frequency mask), and the width code conversions.
#include "core/platform_hooks.h"
#include "family/link_frequency.h"
#include "family/family_ops.h"
#include "hw/config_access.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

using link_block::WIDTH_CODE_16;
using link_block::WIDTH_CODE_2;
using link_block::WIDTH_CODE_4;
using link_block::WIDTH_CODE_8;

// Bit 15 of a frequency capability is a vendor-defined frequency that no processor end offers.
constexpr uint16_t PROCESSOR_FREQUENCY_CAPS = 0x7FFF;

// Gives the width as a lane count instead of a register code, so that link selection can take the
// narrowest of several widths by plain comparison.
uint8_t read_width(ConfigAddress address, Field field, const FamilyOps* ops) {
  uint32_t code;
  read_field(address, field, &code, ops);
  return decode_width(static_cast<uint8_t>(code), ops);
}

uint16_t read_frequency_caps(ConfigAddress address, Field field, const FamilyOps* ops) {
  uint32_t caps;
  read_field(address, field, &caps, ops);
  return static_cast<uint16_t>(caps);
}

}  // namespace

// A code outside the four cases is returned unchanged and then counts as a width in later
// comparisons.
uint8_t decode_width(uint8_t width_code, const FamilyOps*) {
  switch (width_code) {
    case WIDTH_CODE_8:
      return 8;
    case WIDTH_CODE_16:
      return 16;
    case WIDTH_CODE_2:
      return 2;
    case WIDTH_CODE_4:
      return 4;
    default:
      return width_code;
  }
}

// Inverse of decode_width for the four listed widths. Another width comes back unchanged, and
// width_byte then keeps its low three bits: 12 would be written as code 4.
uint8_t encode_width(uint8_t width, const FamilyOps*) {
  switch (width) {
    case 8:
      return WIDTH_CODE_8;
    case 16:
      return WIDTH_CODE_16;
    case 2:
      return WIDTH_CODE_2;
    case 4:
      return WIDTH_CODE_4;
    default:
      return width;
  }
}

// Records 2k and 2k + 1 are the two ends of link k. Each is filled on its own here, and
// select_link_params later combines them.
void gather_link_data(FabricState* state, const FamilyOps* ops) {
  const PlatformConfig* config = state->config;
  for (uint16_t i = 0; i < 2 * state->link_count; ++i) {
    PortRecord* end = &state->ports[i];
    if (end->kind == PORT_PROCESSOR) {
      // Must be set before regang_links, which copies the address of the sublink-0 pair into the
      // merged pair, and before apply_link_data, which programs through it.
      end->address = link_block_address(end->node, end->link);
      const ConfigAddress control = end->address + link_block::LINK_CONTROL;
      end->max_width_out = read_width(control, link_block::WIDTH_OUT_CAP, ops);
      end->max_width_in = read_width(control, link_block::WIDTH_IN_CAP, ops);
      const uint16_t caps = read_frequency_caps(end->address + link_block::LINK_FREQUENCY,
                                                link_block::FREQUENCY_CAPS, ops);
      // Caps of 80FFh become 00FFh before the node's family mask narrows them further.
      end->freq_caps = static_cast<uint16_t>(caps & PROCESSOR_FREQUENCY_CAPS &
                                             ops->freq_cap_mask(end->node, ops));
      continue;
    }

    const ConfigAddress control = device::LINK_CONTROLS.at(end->address, end->link);
    end->max_width_out = read_width(control, device::WIDTH_OUT_CAP, ops);
    end->max_width_in = read_width(control, device::WIDTH_IN_CAP, ops);
    end->freq_caps = read_frequency_caps(device::LINK_FREQUENCIES.at(end->address, end->link),
                                         device::FREQUENCY_CAPS, ops);
    // Runs after the reads so that the platform can replace the figures just stored. The input
    // width is passed before the output width, the reverse of the read order above.
    hook_override_device_caps(config, end->node, end->host_link, end->host_depth,
                              function_address(control), end->link, &end->max_width_in,
                              &end->max_width_out, &end->freq_caps);
  }
}

}  // namespace htfabric
