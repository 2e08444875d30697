// Family selection, and the tests that decide which nodes may join the fabric.
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/bits.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"

namespace htfabric {
namespace {

constexpr uint32_t LAST_SUPPORTED_MODEL_10H = 7;

ConfigAddress family_register(uint8_t node) {
  return node_register(node, node_reg::F3, node_reg::CPUID_FAMILY_MODEL);
}

// Keeps the smallest capacity seen, then tells whether the nodes numbered so far (the newest one
// included) still fit.
uint8_t apply_capacity(uint8_t capacity, FabricState* state) {
  if (state->node_limit > capacity) state->node_limit = capacity;
  return state->node_limit > state->last_node ? 1 : 0;
}

}  // namespace

uint32_t read_family_key(uint8_t node) {
  uint32_t extended_family;
  uint32_t base_family;
  read_field(family_register(node), node_reg::EXTENDED_FAMILY, &extended_family);
  read_field(family_register(node), node_reg::BASE_FAMILY, &base_family);
  return (base_family << node_reg::FAMILY_KEY_BASE_SHIFT) | extended_family;
}

void select_family_ops(uint8_t node, FamilyOps* ops) {
  const uint32_t key = read_family_key(node);
  if (key == family_10h_template.family_key) {
    byte_copy(ops, &family_10h_template, sizeof *ops);
  } else if (key == family_0fh_template.family_key) {
    byte_copy(ops, &family_0fh_template, sizeof *ops);
  }
  ops->family_key = key;
}

bool family_ops_selected(const FamilyOps* ops) {
  return ops->family_key == FAMILY_KEY_10H || ops->family_key == FAMILY_KEY_0FH;
}

uint8_t is_unsupported_model_10h(uint8_t node, const FamilyOps*) {
  uint32_t extended_model;
  uint32_t base_model;
  read_field(family_register(node), node_reg::EXTENDED_MODEL, &extended_model);
  read_field(family_register(node), node_reg::BASE_MODEL, &base_model);
  const uint32_t model = (extended_model << node_reg::MODEL_EXTENDED_SHIFT) | base_model;
  return model > LAST_SUPPORTED_MODEL_10H ? 1 : 0;
}

uint8_t is_unsupported_model_0fh(uint8_t, const FamilyOps*) {
  return 0;
}

uint8_t check_node_capacity_10h(uint8_t node, FabricState* state, const FamilyOps*) {
  uint32_t v;
  read_field(node_register(node, node_reg::F3, node_reg::NB_CAPABILITIES), node_reg::CAPACITY_10H,
             &v);
  // 0 means eight nodes; otherwise the low two bits, inverted, are the log2 of the capacity.
  const uint8_t capacity = v == 0 ? MAX_NODES : static_cast<uint8_t>(1u << ((~v) & 3u));
  return apply_capacity(capacity, state);
}

uint8_t check_node_capacity_0fh(uint8_t node, FabricState* state, const FamilyOps*) {
  uint32_t v;
  read_field(node_register(node, node_reg::F3, node_reg::NB_CAPABILITIES), node_reg::CAPACITY_0FH,
             &v);
  // 2 and 3 mean eight nodes, 1 two nodes, 0 one node.
  const uint8_t capacity = v >= 2 ? MAX_NODES : static_cast<uint8_t>(v == 1 ? 2 : 1);
  return apply_capacity(capacity, state);
}

}  // namespace htfabric
