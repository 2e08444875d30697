// Routing tables, node identity, the discovery token and the fabric totals. Both families share
// these operations; the route fields sit where the family's three route constants place them.
#include "family/family_ops.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"
#include "node_ops/shared_operations.h"

namespace htfabric {
namespace {

ConfigAddress route_entry(uint8_t node, uint8_t destination) {
  return node_register(node, node_reg::ROUTE_ENTRIES, destination);
}

ConfigAddress node_id_register(uint8_t node) {
  return node_register(node, node_reg::F0, node_reg::NODE_ID);
}

ConfigAddress routing_control(uint8_t node) {
  return node_register(node, node_reg::F0, node_reg::ROUTING_CONTROL);
}

// A route field holds the node itself in its lowest bit and link l in bit l + 1 above it.
uint32_t route_bit(uint32_t self_bit, uint8_t link) {
  if (link == ROUTE_SELF) return self_bit;
  return self_bit << (link + 1);
}

}  // namespace

uint8_t cores_on_node(uint8_t node, const FamilyOps* ops) {
  uint32_t cores_minus_one;
  read_field(node_register(node, node_reg::F3, node_reg::NB_CAPABILITIES), node_reg::CORES_ON_NODE,
             &cores_minus_one, ops);
  return static_cast<uint8_t>(cores_minus_one + 1);
}

void write_route(uint8_t node, uint8_t destination, uint8_t link, const FamilyOps* ops) {
  // Requests and responses both leave by the link; the broadcast field stays empty.
  const uint32_t value = (ops->self_response_route | ops->self_request_route) << (link + 1);
  config_write(route_entry(node, destination), &value);
}

uint32_t full_route_value(uint8_t request_link, uint8_t response_link, uint32_t broadcast_links,
                          const FamilyOps* ops) {
  const uint32_t request = route_bit(ops->self_request_route, request_link);
  const uint32_t response = route_bit(ops->self_response_route, response_link);
  // A broadcast is always delivered to the node itself, then forwarded over the named links.
  const uint32_t broadcast =
      (1u << ops->self_broadcast_shift) | (broadcast_links << (ops->self_broadcast_shift + 1));
  return request | response | broadcast;
}

void write_full_route(uint8_t node, uint8_t destination, uint8_t request_link,
                      uint8_t response_link, uint32_t broadcast_links, const FamilyOps* ops) {
  const uint32_t value = full_route_value(request_link, response_link, broadcast_links, ops);
  config_write(route_entry(node, destination), &value);
}

void write_node_id(uint8_t node, uint8_t node_number, const FamilyOps* ops) {
  const uint32_t value = node_number;
  write_field(node_id_register(node), node_reg::NODE_NUMBER, &value, ops);
}

uint8_t read_default_link(uint8_t node, const FamilyOps* ops) {
  uint32_t low;
  uint32_t high;
  read_field(routing_control(node), node_reg::DEFAULT_LINK_LOW, &low, ops);
  read_field(routing_control(node), node_reg::DEFAULT_LINK_HIGH, &high, ops);
  return static_cast<uint8_t>((high << node_reg::DEFAULT_LINK_HIGH_SHIFT) | low);
}

void enable_routing(uint8_t node, const FamilyOps* ops) {
  const uint32_t use_routing_table = 0;
  write_field(routing_control(node), node_reg::ROUTING_DISABLED, &use_routing_table, ops);
}

uint8_t read_token(uint8_t node, const FamilyOps* ops) {
  uint32_t token;
  read_field(node_id_register(node), node_reg::DISCOVERY_TOKEN, &token, ops);
  return static_cast<uint8_t>(token);
}

void write_token(uint8_t node, uint8_t token, const FamilyOps* ops) {
  const uint32_t value = token;
  write_field(node_id_register(node), node_reg::DISCOVERY_TOKEN, &value, ops);
}

void set_fabric_totals(uint8_t node, uint8_t node_count, uint8_t core_count, const FamilyOps* ops) {
  // The core total overlays the discovery token, which is of no further use once it is written.
  const uint32_t cores_minus_one = static_cast<uint8_t>(core_count - 1);
  write_field(node_id_register(node), node_reg::CORE_COUNT, &cores_minus_one, ops);
  const uint32_t nodes_minus_one = static_cast<uint8_t>(node_count - 1);
  write_field(node_id_register(node), node_reg::NODE_COUNT, &nodes_minus_one, ops);
}

void limit_node_count(uint8_t node, const FamilyOps* ops) {
  const uint32_t limited = 1;
  write_field(node_register(node, node_reg::F0, node_reg::LINK_TRANSACTION_CONTROL),
              node_reg::NODE_COUNT_LIMITED, &limited, ops);
}

}  // namespace htfabric
