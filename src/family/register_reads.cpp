// The reading forms that take the family record (declared in family_ops.h): fabric_init_checked
// reads a processor register that gave all ones once more.
#include "core/events.h"
#include "family/family_ops.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"

namespace htfabric {

// The second read of a register that gave FFFFFFFFh, in the checked entry only. The node's
// identification is its family key (F3:FCh): a node that still gives the fabric's key is there,
// and a register of it that reads all ones again really holds all ones.
void reread_all_ones(ConfigAddress address, uint32_t* value, const FamilyOps* ops) {
  if (!is_node_address(address)) return;
  const uint8_t node = address_node(address);
  if (read_family_key(node) != ops->family_key) return;
  uint32_t again;
  htfabric::config_read(address, &again);
  if (again == device::ID_NONE) return;
  *value = again;
  const uint16_t reg = address_register(address);
  raise_event<EV_REGISTER_REREAD>(ops->reread_config, node, address_function(address),
                                  static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg));
}

namespace {

void write_field_clearing(ConfigAddress address, Field field, const uint32_t* value,
                          uint32_t written_as_zero, const FamilyOps* ops) {
  uint32_t r;
  config_read(address, &r, ops);
  write_field_into(address, r, field.high, field.low, value, written_as_zero);
}

}  // namespace

void config_read(ConfigAddress address, uint32_t* value, const FamilyOps* ops) {
  htfabric::config_read(address, value);
  if (*value == device::ID_NONE && ops->reread != nullptr) ops->reread(address, value, ops);
}

void write_field(ConfigAddress address, Field field, const uint32_t* value, const FamilyOps* ops) {
  write_field_clearing(address, field, value, 0, ops);
}

void write_field_keep_crc(ConfigAddress address, Field field, const uint32_t* value,
                          const FamilyOps* ops) {
  write_field_clearing(address, field, value, link_block::CRC_ERRORS.mask(), ops);
}

}  // namespace htfabric
