// Family 10h traffic distribution in a two-node fabric: each node is told which of its links carry
// the traffic to the other node.
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"
#include "hw/tuning_registers.h"

namespace htfabric {

void distribute_traffic_10h(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops) {
  const ConfigAddress node0 = node_register(0, node_reg::F0, tuning_reg::TRAFFIC_DISTRIBUTION);
  const ConfigAddress node1 = node_register(1, node_reg::F0, tuning_reg::TRAFFIC_DISTRIBUTION);
  write_field_value(node0, tuning_reg::TRAFFIC_LINKS, node0_links, ops);
  write_field_value(node0, tuning_reg::TRAFFIC_CONTROL, tuning_reg::TRAFFIC_CONTROL_NODE0, ops);
  write_field_value(node1, tuning_reg::TRAFFIC_LINKS, node1_links, ops);
  write_field_value(node1, tuning_reg::TRAFFIC_CONTROL, tuning_reg::TRAFFIC_CONTROL_NODE1, ops);
}

}  // namespace htfabric
