// Placeholders until the routing, node identity and link state operations land.
#include "family/operations.h"

namespace htfabric {
// The empty body still gives SHARED a non-null address for this slot, which every_operation_filled
// demands of both templates.
void write_route(uint8_t, uint8_t, uint8_t, const FamilyOps*) {}
void write_full_route(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t, const FamilyOps*) {}
void write_node_id(uint8_t, uint8_t, const FamilyOps*) {}
// Gives link 0 for every node without reading a register; 0 is below max_links in both families (8
// and 3).
uint8_t read_default_link(uint8_t, const FamilyOps*) { return 0; }
void enable_routing(uint8_t, const FamilyOps*) {}
// Gives 0 even after write_token was passed another value, since neither touches the hardware.
uint8_t read_token(uint8_t, const FamilyOps*) { return 0; }
void write_token(uint8_t, uint8_t, const FamilyOps*) {}
uint8_t count_cores_10h(uint8_t, const FamilyOps*) { return 1; }
uint8_t count_cores_0fh(uint8_t, const FamilyOps*) { return 1; }
void set_fabric_totals(uint8_t, uint8_t, uint8_t, const FamilyOps*) {}
void limit_node_count(uint8_t, const FamilyOps*) {}
// Together with is_noncoherent_link, which also gives 0, this makes every link test as neither
// kind.
uint8_t is_coherent_link(uint8_t, uint8_t, const FamilyOps*) { return 0; }
uint8_t is_noncoherent_link(uint8_t, uint8_t, const FamilyOps*) { return 0; }
// The result does not depend on the link, and the fabric state passed in stays unchanged.
uint8_t check_link_failure(uint8_t, uint8_t, FabricState*, const FamilyOps*) { return 0; }
void stop_link_0fh(uint8_t, uint8_t, const FamilyOps*) {}
uint8_t read_southbridge_link(const FamilyOps*) { return 0; }
}  // namespace htfabric
