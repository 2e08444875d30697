// Stopping a coherent link that discovery gives up on: family 0Fh sets end of chain and
// transmitter off in the link's control register; family 10h leaves the link as it is.
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/link_block_registers.h"

namespace htfabric {

void stop_link_0fh(uint8_t node, uint8_t link, const FamilyOps* ops) {
  const uint32_t end_of_chain_and_transmitter_off = link_block::STOPPED;
  write_field_keep_crc(link_block_address(node, link) + link_block::LINK_CONTROL,
                       link_block::STOP_BITS, &end_of_chain_and_transmitter_off, ops);
}

// Does nothing: no hardware access, arguments ignored.
void stop_link_10h(uint8_t, uint8_t, const FamilyOps*) {}

}  // namespace htfabric
