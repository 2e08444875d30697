/*
 * Programs a link's buffer counts by pairing value i of a set with field i of one shared table.
 */
#include "family/buffer_count_set.h"

#include "hw/config_access.h"
#include "hw/link_block_registers.h"

namespace htfabric {

void write_buffer_count_set(uint8_t node, uint8_t link, const tuning_reg::BufferCountSet& set) {
  const ConfigAddress buffers = link_block_address(node, link) + link_block::LINK_BUFFERS;
  // A set with a smaller field_count leaves the table's later fields as they were.
  for (uint8_t i = 0; i < set.field_count && i < tuning_reg::BUFFER_COUNT_FIELDS; ++i) {
    write_field_value(buffers, tuning_reg::BUFFER_COUNT_FIELD[i], set.value[i]);
  }
}

}  // namespace htfabric
