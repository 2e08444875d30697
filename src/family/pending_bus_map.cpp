// Placeholders until the bus configuration map operations land.
#include "family/operations.h"

namespace htfabric {
void set_bus_map_10h(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, FabricState*, const FamilyOps*) {}
void set_bus_map_0fh(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, FabricState*, const FamilyOps*) {}
}  // namespace htfabric
