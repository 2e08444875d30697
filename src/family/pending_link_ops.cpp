// Placeholders until the link capability and programming operations land.
#include "family/operations.h"

namespace htfabric {
uint8_t decode_width(uint8_t code, const FamilyOps*) { return code; }
uint8_t encode_width(uint8_t width, const FamilyOps*) { return width; }
uint16_t freq_cap_mask_10h(uint8_t, const FamilyOps*) { return 0x7FFF; }
uint16_t freq_cap_mask_0fh(uint8_t, const FamilyOps*) { return 0x7F; }
void gather_link_data(FabricState*, const FamilyOps*) {}
void apply_link_data(FabricState*, const FamilyOps*) {}
}  // namespace htfabric
