// The cores a node counts toward the fabric's core total: family 0Fh counts every core present,
// family 10h leaves out the cores its disabled-core mask names.
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"

namespace htfabric {

uint8_t count_cores_0fh(uint8_t node, const FamilyOps* ops) {
  return cores_on_node(node, ops);
}

uint8_t count_cores_10h(uint8_t node, const FamilyOps* ops) {
  const uint8_t present = cores_on_node(node, ops);
  uint32_t disabled;
  read_field(node_register(node, node_reg::F3, node_reg::DISABLED_CORES),
             node_reg::DISABLED_CORE_MASK, &disabled, ops);
  // Only the mask bits of cores that exist take a core out of the count.
  uint8_t counted = present;
  for (uint8_t core = 0; core < present; ++core) {
    if ((disabled >> core) & 1u) --counted;
  }
  return counted;
}

}  // namespace htfabric
