// Everything that differs between processor families 0Fh and 10h, reached through one record of
// constants and operations. Every operation takes the record itself as its last argument.
#pragma once

#include <stdint.h>

#include "core/fabric_state.h"

namespace htfabric {

constexpr uint32_t FAMILY_KEY_10H = 0x0F01;
constexpr uint32_t FAMILY_KEY_0FH = 0x0F00;

struct FamilyOps {
  uint8_t max_links;  // links 0 to max_links - 1 are examined by discovery and the chain phase
  uint8_t max_nodes;  // initial node limit, and the routing-table entries the route resets cover

  void (*write_route)(uint8_t node, uint8_t destination, uint8_t link, const FamilyOps* ops);
  void (*write_node_id)(uint8_t node, uint8_t node_number, const FamilyOps* ops);
  uint8_t (*read_default_link)(uint8_t node, const FamilyOps* ops);
  void (*enable_routing)(uint8_t node, const FamilyOps* ops);
  uint8_t (*is_coherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  uint8_t (*check_link_failure)(uint8_t node, uint8_t link, FabricState* state,
                                const FamilyOps* ops);
  uint8_t (*read_token)(uint8_t node, const FamilyOps* ops);
  void (*write_token)(uint8_t node, uint8_t token, const FamilyOps* ops);
  uint8_t (*count_cores)(uint8_t node, const FamilyOps* ops);
  void (*set_fabric_totals)(uint8_t node, uint8_t node_count, uint8_t core_count,
                            const FamilyOps* ops);
  void (*limit_node_count)(uint8_t node, const FamilyOps* ops);
  void (*write_full_route)(uint8_t node, uint8_t destination, uint8_t request_link,
                           uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops);
  uint8_t (*is_compatible)(uint8_t node, const FamilyOps* ops);
  uint8_t (*is_unsupported_model)(uint8_t node, const FamilyOps* ops);
  uint8_t (*check_node_capacity)(uint8_t node, FabricState* state, const FamilyOps* ops);
  void (*stop_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  uint8_t (*special_link_case)(uint8_t node, uint8_t link, FabricState* state,
                               const FamilyOps* ops);
  uint8_t (*read_southbridge_link)(const FamilyOps* ops);
  uint8_t (*is_noncoherent_link)(uint8_t node, uint8_t link, const FamilyOps* ops);
  void (*set_bus_map)(uint8_t map_index, uint8_t secondary_bus, uint8_t subordinate_bus,
                      uint8_t node, uint8_t link, FabricState* state, const FamilyOps* ops);
  uint8_t (*decode_width)(uint8_t width_code, const FamilyOps* ops);
  uint8_t (*encode_width)(uint8_t width, const FamilyOps* ops);
  uint16_t (*freq_cap_mask)(uint8_t node, const FamilyOps* ops);
  void (*gather_link_data)(FabricState* state, const FamilyOps* ops);
  void (*apply_link_data)(FabricState* state, const FamilyOps* ops);
  void (*distribute_traffic)(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops);
  void (*tune_buffers)(uint8_t node, FabricState* state, const FamilyOps* ops);

  uint32_t self_request_route;   // request-route bit of the node itself; link l is << (l + 1)
  uint32_t self_response_route;  // the same for the response route
  uint8_t self_broadcast_shift;  // bit of the node itself in the broadcast route
  uint32_t family_key;           // node 0's key once selected
  // Both set by fabric_init_checked once the family is selected, null in fabric_init (and in both
  // templates): a processor register that reads FFFFFFFFh while its node still answers is read
  // once more by `reread` (reread_all_ones, through the reading forms below), and this platform's
  // notify_event hook is told when the second read differs. Called through the record, the
  // second read is code that fabric_init does not reach.
  const PlatformConfig* reread_config;
  void (*reread)(ConfigAddress address, uint32_t* value, const FamilyOps* ops);
};

extern const FamilyOps family_10h_template;
extern const FamilyOps family_0fh_template;

// Family key of a node: (base family << 8) | extended family, from F3:FCh.
uint32_t read_family_key(uint8_t node);
// The checked entry's second read of a processor register that read FFFFFFFFh into *value: when
// the register's node still gives the fabric's family key and the register no longer reads all
// ones, *value takes the second value and EV_REGISTER_REREAD goes to ops->reread_config.
void reread_all_ones(ConfigAddress address, uint32_t* value, const FamilyOps* ops);
// Fills `ops` from the template whose key the node has; copies no template for any other key, and
// sets `family_key` to the node's key either way.
void select_family_ops(uint8_t node, FamilyOps* ops);
// True when select_family_ops found a template for the key, so every operation is filled in.
bool family_ops_selected(const FamilyOps* ops);

// The reading forms of the operations and phases: the same accesses as the forms of
// hw/config_access.h, with one difference in fabric_init_checked (the record's reread set): a
// register of a processor node that reads
// FFFFFFFFh is read once more when the node still answers as a processor of the fabric's family,
// and the second value is taken. A node that has dropped off the bus answers FFFFFFFFh to every
// register; one that answers its identification but gave all ones for one register lost that
// read, and taking it would program a wrong value (a write of all ones back into a link's
// control, say). fabric_init never reads anything twice.
void config_read(ConfigAddress address, uint32_t* value, const FamilyOps* ops);
// Inline, so that each caller takes its constant field apart in place.
[[gnu::always_inline]] inline void read_field(ConfigAddress address, Field field, uint32_t* value,
                                              const FamilyOps* ops) {
  config_read(address, value, ops);
  *value = field.get(*value);
}
// Read-modify-write of one field, the read made as above.
void write_field(ConfigAddress address, Field field, const uint32_t* value, const FamilyOps* ops);
// As write_field, but bits 9:8 (a link's write-one-to-clear CRC error flags) are written as 0.
void write_field_keep_crc(ConfigAddress address, Field field, const uint32_t* value,
                          const FamilyOps* ops);

inline uint32_t config_read(ConfigAddress address, const FamilyOps* ops) {
  uint32_t v;
  config_read(address, &v, ops);
  return v;
}
inline uint32_t read_field(ConfigAddress address, Field field, const FamilyOps* ops) {
  uint32_t v;
  read_field(address, field, &v, ops);
  return v;
}
inline void write_field_value(ConfigAddress address, Field field, uint32_t value,
                              const FamilyOps* ops) {
  write_field(address, field, &value, ops);
}

}  // namespace htfabric
