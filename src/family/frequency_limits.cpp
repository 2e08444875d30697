// The frequencies a processor end may run at, by family: family 0Fh links stay within the first
// generation; family 10h links are limited by the slowest clock figure of the fabric's nodes.
#include "family/frequency_limits.h"

#include "family/link_frequency.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"

namespace htfabric {
namespace {

// Family 10h clock figures: up to this figure the mask grows with it, from there on it admits
// every defined index; tiny figures leave the reset frequency or the three slowest.
constexpr uint8_t CLOCK_FIGURE_SCALED_LOW = 6;
constexpr uint8_t CLOCK_FIGURE_SCALED_HIGH = 26;
constexpr uint8_t CLOCK_FIGURE_THREE_SLOWEST = 4;
constexpr uint16_t MASK_EVERY_DEFINED_INDEX = 0x7FFF;
constexpr uint16_t MASK_THREE_SLOWEST = 0x0007;
constexpr uint16_t MASK_BASE_ONLY = 0x0001;

// A node's halving flag: set when any of its five halving registers has its flag set.
bool node_halves_clock(uint8_t node) {
  bool halving = false;
  for (uint8_t i = 0; i < node_reg::LINK_HALVING_REGISTERS.count; ++i) {
    uint32_t flag;
    read_field(node_register(node, node_reg::LINK_HALVING_REGISTERS, i), node_reg::LINK_HALVING,
               &flag);
    if (flag != 0) halving = true;
  }
  return halving;
}

// One node's clock figure: from F3:D4h (halved when the node halves its clock), or from F3:1FCh
// when its source bit says so.
uint8_t node_clock_figure(uint8_t node, bool halving) {
  const ConfigAddress source = node_register(node, node_reg::F3, node_reg::CLOCK_SOURCE);
  uint32_t from_source;
  read_field(source, node_reg::CLOCK_SOURCE_SELECT, &from_source);
  if (from_source == 0) {
    uint32_t figure;
    read_field(node_register(node, node_reg::F3, node_reg::CLOCK_CONTROL), node_reg::CLOCK_FIGURE,
               &figure);
    if (halving) figure >>= 1;
    return static_cast<uint8_t>(figure);
  }
  uint32_t extra_ignored;
  read_field(node_register(node, node_reg::F3, node_reg::POWER_CONTROL),
             node_reg::CLOCK_EXTRA_IGNORED, &extra_ignored);
  uint32_t base;
  read_field(source, node_reg::CLOCK_FIGURE_BASE, &base);
  if (extra_ignored != 0) return static_cast<uint8_t>(base);
  uint32_t extra;
  read_field(source, node_reg::CLOCK_FIGURE_EXTRA, &extra);
  return static_cast<uint8_t>(base + extra);
}

}  // namespace

uint8_t fabric_node_count() {
  uint32_t count_less_one;
  read_field(node_register(0, node_reg::F0, node_reg::NODE_ID), node_reg::NODE_COUNT,
             &count_less_one);
  return static_cast<uint8_t>(count_less_one + 1);
}

uint8_t fabric_clock_figure(uint8_t node_count) {
  uint8_t slowest = 0;
  bool halving = false;
  for (uint8_t node = 0; node < node_count; ++node) {
    halving = node_halves_clock(node);
    const uint8_t figure = node_clock_figure(node, halving);
    if (node == 0 || figure < slowest) slowest = figure;
  }
  // Only the last node's halving flag chooses the scale.
  if (halving) return static_cast<uint8_t>(slowest + 4);
  return static_cast<uint8_t>(2 * slowest + 8);
}

uint16_t clock_figure_frequency_mask(uint8_t clock_figure) {
  if (clock_figure > CLOCK_FIGURE_SCALED_HIGH) return MASK_EVERY_DEFINED_INDEX;
  if (clock_figure >= CLOCK_FIGURE_SCALED_LOW) {
    return static_cast<uint16_t>((1u << ((clock_figure >> 1) + 2)) - 1);
  }
  if (clock_figure == CLOCK_FIGURE_THREE_SLOWEST) return MASK_THREE_SLOWEST;
  return MASK_BASE_ONLY;
}

uint16_t freq_cap_mask_0fh(uint8_t, const FamilyOps*) {
  return FREQUENCY_MASK_GEN1;
}

uint16_t freq_cap_mask_10h(uint8_t, const FamilyOps*) {
  return clock_figure_frequency_mask(fabric_clock_figure(fabric_node_count()));
}

}  // namespace htfabric
