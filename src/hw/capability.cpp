/*
 * Walks a function's capability list with a cursor that is itself a configuration address: its
 * register part is the offset of the capability found last, and 0 starts from the list pointer.
 * find_capability steps next_capability and compares each header dword. find_slave_capability
 * supplies function 0 and the slave pattern.
 */
#include "hw/capability.h"

#include "hw/device_registers.h"

namespace htfabric {
namespace {
constexpr uint32_t DWORD_ALIGNMENT = 3u;
}  // namespace

void next_capability(uint32_t* cursor) {
  if (*cursor == CAPABILITY_NONE) return;
  const uint32_t offset = address_register(*cursor);
  // Both parts are saved before the cursor becomes CAPABILITY_NONE, so each early return below
  // already reports the end.
  const ConfigAddress base = function_address(*cursor);
  *cursor = CAPABILITY_NONE;

  uint32_t id;
  config_read(base + device::ID, &id);
  if (id == device::ID_NONE) return;
  uint32_t has_list;
  read_field(base + device::STATUS_COMMAND, device::CAPABILITIES_LIST, &has_list);
  if (has_list == 0) return;

  uint32_t candidate;
  if (offset == 0) {
    read_field(base + device::CAPABILITIES_POINTER, device::FIRST_CAPABILITY, &candidate);
  } else {
    read_field(base + offset, device::NEXT_CAPABILITY, &candidate);
  }
  // A capability at 48h whose next byte is 48h ends here; longer loops run until find_capability's
  // step budget is spent.
  if (candidate == 0 || (candidate & DWORD_ALIGNMENT) != 0 || candidate == offset ||
      candidate < device::FIRST_CAPABILITY_OFFSET) {
    return;
  }
  *cursor = base + candidate;
}

uint32_t find_capability(ConfigAddress function, uint32_t mask, uint32_t value) {
  uint32_t cursor = function_address(function);
  for (uint8_t step = 0; step < CAPABILITY_WALK_BUDGET; ++step) {
    next_capability(&cursor);
    if (cursor == CAPABILITY_NONE) return CAPABILITY_NONE;
    uint32_t header;
    config_read(cursor, &header);
    if ((header & mask) == value) return cursor;
  }
  return CAPABILITY_NONE;
}

ConfigAddress find_slave_capability(uint8_t bus, uint8_t device) {
  return find_capability(config_address(bus, device, 0, 0), device::SLAVE_CAPABILITY_MASK,
                         device::SLAVE_CAPABILITY);
}

}  // namespace htfabric
