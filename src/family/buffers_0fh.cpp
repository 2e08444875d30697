// Family 0Fh buffer tuning: crossbar buffers per link on every node, and in a fabric of seven or
// eight nodes the buffer counts of each link by the node's role (owner of a chain or not) and by
// the processor revisions in the fabric.
#include "family/buffer_count_set.h"
#include "family/operations.h"
#include "hw/config_access.h"
#include "hw/node_registers.h"
#include "hw/tuning_registers.h"

namespace htfabric {
namespace {

constexpr uint8_t LARGEST_SMALL_FABRIC = 5;  // last_node of a fabric of six nodes

uint8_t link_count_0fh(const FamilyOps* ops) {
  return ops->max_links < tuning_reg::LINKS_0FH ? ops->max_links : tuning_reg::LINKS_0FH;
}

void set_crossbar_buffers(uint8_t node, const FamilyOps* ops) {
  const ConfigAddress buffers =
      node_register(node, node_reg::F3, tuning_reg::LINK_CROSSBAR_BUFFERS);
  for (uint8_t link = 0; link < link_count_0fh(ops); ++link) {
    if (ops->is_coherent_link(node, link, ops)) {
      write_field_value(buffers, tuning_reg::LINK_CROSSBAR_BUFFER[link],
                        tuning_reg::COHERENT_CROSSBAR_BUFFERS);
    } else if (ops->is_noncoherent_link(node, link, ops)) {
      write_field_value(buffers, tuning_reg::LINK_CROSSBAR_BUFFER[link],
                        tuning_reg::NONCOHERENT_CROSSBAR_BUFFERS);
    }
  }
}

// Set in a fabric of 15 cores or more that holds a processor of an early revision.
bool revision_flag(uint8_t last_node) {
  const uint32_t cores =
      read_field(node_register(0, node_reg::F0, node_reg::NODE_ID), tuning_reg::FABRIC_CORES_LOW);
  if (cores < tuning_reg::MANY_CORES) return false;
  for (uint8_t n = 0; n <= last_node; ++n) {
    const uint32_t revision =
        read_field(node_register(n, node_reg::F3, node_reg::CPUID_FAMILY_MODEL),
                   node_reg::MODEL_AND_STEPPING) &
        ~tuning_reg::MODEL_VARIANT_BIT;
    if (revision < tuning_reg::FIRST_LATE_REVISION) return true;
  }
  return false;
}

// The configuration maps are the same on every node; node 0's are read. Entries are given out in
// order, so the first entry not in use ends the list.
bool owns_chain(uint8_t node) {
  for (uint8_t i = 0; i < node_reg::CONFIG_MAP_COUNT; ++i) {
    // One read per entry: both fields are taken from the same value.
    const uint32_t entry = config_read(node_register(0, node_reg::CONFIG_MAPS, i));
    if (node_reg::MAP_ENABLE.get(entry) != node_reg::MAP_ENABLED) return false;
    if (node_reg::MAP_NODE.get(entry) == node) return true;
  }
  return false;
}

void set_chain_owner_buffers(uint8_t node, bool revision, const FamilyOps* ops) {
  for (uint8_t link = 0; link < link_count_0fh(ops); ++link) {
    if (ops->is_coherent_link(node, link, ops)) {
      write_buffer_count_set(node, link, revision ? tuning_reg::SET_H1 : tuning_reg::SET_H0);
    } else if (revision && ops->is_noncoherent_link(node, link, ops)) {
      write_buffer_count_set(node, link, tuning_reg::SET_H2);
    }
  }
}

void set_plain_node_buffers(uint8_t node, const FamilyOps* ops) {
  for (uint8_t link = 0; link < link_count_0fh(ops); ++link) {
    if (ops->is_coherent_link(node, link, ops)) {
      write_buffer_count_set(node, link, tuning_reg::SET_P1);
    }
  }
  write_field_value(node_register(node, node_reg::F3, tuning_reg::QUEUE_TO_CROSSBAR_BUFFERS),
                    tuning_reg::QUEUE_SPARE_BUFFERS, tuning_reg::NO_SPARE_BUFFERS);
}

}  // namespace

void tune_buffers_0fh(uint8_t node, FabricState* state, const FamilyOps* ops) {
  set_crossbar_buffers(node, ops);
  if (state->last_node <= LARGEST_SMALL_FABRIC) return;

  const bool revision = revision_flag(state->last_node);
  if (owns_chain(node)) {
    set_chain_owner_buffers(node, revision, ops);
  } else if (revision) {
    set_plain_node_buffers(node, ops);
  }
  if (revision) {
    write_field_value(node_register(node, node_reg::F3, tuning_reg::CROSSBAR_TO_QUEUE_BUFFERS),
                      tuning_reg::CROSSBAR_QUEUE_BUFFERS, tuning_reg::EARLY_REVISION_QUEUE_BUFFERS);
  }
}

}  // namespace htfabric
