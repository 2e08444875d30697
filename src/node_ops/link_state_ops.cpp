// What sits at the far end of a processor link and whether the link has failed, and which link of
// node 0 leads to the southbridge.
#include "core/events.h"
#include "family/family_ops.h"
#include "hw/config_access.h"
#include "hw/link_block_registers.h"
#include "hw/node_registers.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

ConfigAddress link_register(uint8_t node, uint8_t link, uint16_t offset) {
  return link_block_address(node, link) + offset;
}

uint32_t link_type(uint8_t node, uint8_t link, const FamilyOps* ops) {
  uint32_t type;
  read_field(link_register(node, link, link_block::LINK_TYPE), link_block::LINK_TYPE_CODE, &type,
             ops);
  return type;
}

}  // namespace

// The CRC flags are one bit per byte lane.
void report_link_failure(FabricState* state, uint8_t node, uint8_t link, uint32_t crc) {
  if (crc != 0) {
    raise_event<EV_LINK_CRC_ERROR>(state, node, link, static_cast<uint8_t>(crc));
  } else {
    raise_event<EV_LINK_FAILURE>(state, node, link);
  }
}

uint8_t is_coherent_link(uint8_t node, uint8_t link, const FamilyOps* ops) {
  return link_type(node, link, ops) == link_block::LINK_TYPE_COHERENT ? 1 : 0;
}

uint8_t is_noncoherent_link(uint8_t node, uint8_t link, const FamilyOps* ops) {
  return link_type(node, link, ops) == link_block::LINK_TYPE_NONCOHERENT ? 1 : 0;
}

uint8_t check_link_failure(uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops) {
  const ConfigAddress control = link_register(node, link, link_block::LINK_CONTROL);
  uint32_t crc;
  uint32_t before;
  uint32_t after;
  uint32_t stopped;
  read_field(control, link_block::CRC_ERRORS, &crc, ops);
  read_field(control, link_block::LINK_FAILURE, &before, ops);
  // Writing a set failure flag back as 1 clears it; the CRC flags are written as 0 and stay.
  write_field_keep_crc(control, link_block::LINK_FAILURE, &before, ops);
  read_field(control, link_block::LINK_FAILURE, &after, ops);
  read_field(control, link_block::STOP_BITS, &stopped, ops);

  // A flag that changed on a running link is a failure that has now been cleared: report it.
  if (before != after && stopped == 0) report_link_failure(state, node, link, crc);
  // The CRC flags go with the answer, for a report of the end made later.
  return (after != 0 || stopped != 0) ? static_cast<uint8_t>(1 + crc) : 0;
}

// No link needs special handling in either family: no hardware access, arguments ignored.
uint8_t special_link_case(uint8_t, uint8_t, FabricState*, const FamilyOps*) {
  return 0;
}

uint8_t read_southbridge_link(const FamilyOps* ops) {
  uint32_t link;
  read_field(node_register(0, node_reg::F0, node_reg::UNIT_ID), node_reg::SOUTHBRIDGE_LINK, &link,
             ops);
  return static_cast<uint8_t>(link);
}

}  // namespace htfabric
