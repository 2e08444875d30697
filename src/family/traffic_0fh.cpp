// Family 0Fh traffic distribution in a two-node fabric: requests between the two nodes keep the
// link they use, responses move to another link that joins the same two nodes, and the buffer
// counts of the links are set for those roles.
#include "family/buffer_count_set.h"
#include "family/family_ops.h"
#include "family/operations.h"
#include "hw/bits.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"
#include "hw/tuning_registers.h"

namespace htfabric {
namespace {

// highest_set_bit answers BIT_NONE for an empty value; any result outside links 0 to 2 means the
// link was not found and must not reach a shift or a register address.
bool is_link_0fh(uint8_t link) {
  return link < tuning_reg::LINKS_0FH;
}

uint32_t link_bit(uint8_t link) {
  return 1u << link;
}

// The highest link of the entry's request route (its link bits start one above the self bit).
uint8_t request_link(uint32_t entry) {
  const uint8_t b = highest_set_bit(entry & tuning_reg::REQUEST_ROUTE_LINKS);
  return b == BIT_NONE ? BIT_NONE : static_cast<uint8_t>(b - 1);
}

// The highest link of the mask other than the request link.
uint8_t second_link(uint32_t links, uint8_t request) {
  return highest_set_bit(links & ~link_bit(request));
}

uint32_t with_response_link(uint32_t entry, uint8_t link) {
  return (entry & ~tuning_reg::RESPONSE_ROUTE_LINKS) |
         (tuning_reg::RESPONSE_ROUTE_SELF << (link + 1));
}

// Buffer counts of a node's two links to the other node: R on the request link, S on the response
// link.
void set_route_buffers(uint8_t node, uint8_t request, uint8_t response) {
  write_buffer_count_set(node, request, tuning_reg::SET_R);
  write_buffer_count_set(node, response, tuning_reg::SET_S);
}

// The node's remaining link of 0 to 2 gets T when it leads to a chain.
void set_third_link_buffers(uint8_t node, uint8_t request, uint8_t response, const FamilyOps* ops) {
  const uint8_t third =
      highest_set_bit(tuning_reg::ALL_LINKS_0FH & ~link_bit(request) & ~link_bit(response));
  if (!is_link_0fh(third)) return;
  if (ops->is_noncoherent_link(node, third, ops)) {
    write_buffer_count_set(node, third, tuning_reg::SET_T);
  }
}

}  // namespace

void distribute_traffic_0fh(uint32_t node0_links, uint32_t node1_links, const FamilyOps* ops) {
  const ConfigAddress entry0_address =
      node_register(0, node_reg::F0, tuning_reg::NODE0_ROUTE_TO_NODE1);
  const ConfigAddress entry1_address =
      node_register(1, node_reg::F0, tuning_reg::NODE1_ROUTE_TO_NODE0);
  uint32_t entry0 = config_read(entry0_address, ops);
  uint32_t entry1 = config_read(entry1_address, ops);

  // Decide every link before anything is written: a route with no link, or no other link between
  // the two nodes, leaves the fabric as it is.
  const uint8_t request0 = request_link(entry0);
  const uint8_t request1 = request_link(entry1);
  if (!is_link_0fh(request0) || !is_link_0fh(request1)) return;
  const uint8_t response0 = second_link(node0_links, request0);
  const uint8_t response1 = second_link(node1_links, request1);
  if (!is_link_0fh(response0) || !is_link_0fh(response1)) return;

  entry0 = with_response_link(entry0, response0);
  entry1 = with_response_link(entry1, response1);
  config_write(entry0_address, &entry0);
  config_write(entry1_address, &entry1);

  set_route_buffers(0, request0, response0);
  set_route_buffers(1, request1, response1);
  set_third_link_buffers(0, request0, response0, ops);
  set_third_link_buffers(1, request1, response1, ops);
}

}  // namespace htfabric
