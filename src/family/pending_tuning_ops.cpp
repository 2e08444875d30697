// Placeholders until the traffic and buffer operations land.
#include "family/operations.h"

namespace htfabric {
void distribute_traffic_10h(uint32_t, uint32_t, const FamilyOps*) {}
void distribute_traffic_0fh(uint32_t, uint32_t, const FamilyOps*) {}
void tune_buffers_10h(uint8_t, FabricState*, const FamilyOps*) {}
void tune_buffers_0fh(uint8_t, FabricState*, const FamilyOps*) {}
}  // namespace htfabric
