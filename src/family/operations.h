// Every operation that fills the two templates: the ones particular to a family, declared here
// with their _10h or _0fh suffix, and the shared ones (node_ops/shared_operations.h).
#pragma once

#include <stdint.h>

#include "family/family_ops.h"
#include "node_ops/shared_operations.h"

namespace htfabric {

// Node identity and capacity.
uint8_t is_unsupported_model_10h(uint8_t node, const FamilyOps* ops);
uint8_t is_unsupported_model_0fh(uint8_t node, const FamilyOps* ops);  // always false
uint8_t check_node_capacity_10h(uint8_t node, FabricState* state, const FamilyOps* ops);
uint8_t check_node_capacity_0fh(uint8_t node, FabricState* state, const FamilyOps* ops);
uint8_t count_cores_10h(uint8_t node, const FamilyOps* ops);
uint8_t count_cores_0fh(uint8_t node, const FamilyOps* ops);

// Link state.
void stop_link_10h(uint8_t node, uint8_t link, const FamilyOps* ops);  // does nothing
void stop_link_0fh(uint8_t node, uint8_t link, const FamilyOps* ops);

// Bus configuration maps.
void set_bus_map_10h(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
void set_bus_map_0fh(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                     uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);

// Frequency limits of processor ends.
uint16_t freq_cap_mask_10h(uint8_t node, const FamilyOps* ops);
uint16_t freq_cap_mask_0fh(uint8_t node, const FamilyOps* ops);

// Traffic distribution and buffers.
void distribute_traffic_10h(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
void distribute_traffic_0fh(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
void tune_buffers_10h(uint8_t node, FabricState* state, const FamilyOps* ops);
void tune_buffers_0fh(uint8_t node, FabricState* state, const FamilyOps* ops);

}  // namespace htfabric
