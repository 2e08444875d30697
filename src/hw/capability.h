// Walk of a device function's PCI capability list, one capability per call, and the bounded
// search built on it that every caller uses.
#pragma once

#include <stdint.h>

#include "hw/config_access.h"

namespace htfabric {

// The search has ended: no device, no list, or no further capability. Never read through.
constexpr uint32_t CAPABILITY_NONE = 0xFFFFFFFFu;

// The most capabilities that the 192 bytes past the standard header can hold (4 bytes each at
// least): a list that has not ended after that many steps loops, and the search gives up.
constexpr uint8_t CAPABILITY_WALK_BUDGET = 48;

// Moves the cursor (function address, register part = offset of the capability found last, 0 to
// start) to the next capability of the same function, or to CAPABILITY_NONE.
void next_capability(uint32_t* cursor);

// The first capability of `function` (register part ignored) whose header dword ANDed with `mask`
// equals `value`; CAPABILITY_NONE when the list ends, or loops, first.
uint32_t find_capability(ConfigAddress function, uint32_t mask, uint32_t value);

// The slave capability of function 0 of (bus, device), or CAPABILITY_NONE when the device does not
// answer or has none. Nothing is read at CAPABILITY_NONE.
ConfigAddress find_slave_capability(uint8_t bus, uint8_t device);

}  // namespace htfabric
