// The manual chain list a platform hands over for a chain: a UnitID section of (device number,
// base UnitID) byte pairs, then a chain order section of one byte per device from the processor
// outward, each section ended by FFh.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"

namespace htfabric::manual_list {

constexpr uint8_t SECTION_END = 0xFF;

// A chain order byte.
constexpr Field ORDER_DEVICE = bits(5, 0);  // device number (the base UnitID once given)
constexpr Field ORDER_LINK_GIVEN = bit(6);  // 1: ORDER_LINK names the upstream link
constexpr Field ORDER_LINK = bit(7);        // the device's link toward the processor

}  // namespace htfabric::manual_list
