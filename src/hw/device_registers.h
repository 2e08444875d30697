// Registers of a HyperTransport device's function 0: the standard header fields the capability
// walk uses, and the link capabilities the module programs.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"
#include "hw/register_array.h"

namespace htfabric::device {

constexpr uint16_t ID = 0x00;              // vendor and device identifier
constexpr uint32_t ID_NONE = 0xFFFFFFFFu;  // nothing answers
// The device number at which the nearest device of a chain without a UnitID answers: a device
// leaves it for its base UnitID once it is given one.
constexpr uint8_t UNNUMBERED = 0;
constexpr uint16_t STATUS_COMMAND = 0x04;
constexpr Field CAPABILITIES_LIST = bit(20);  // status: a capability list is present
constexpr uint16_t CAPABILITIES_POINTER = 0x34;
constexpr Field FIRST_CAPABILITY = bits(7, 0);
constexpr Field NEXT_CAPABILITY = bits(15, 8);      // in every capability's header
constexpr uint16_t FIRST_CAPABILITY_OFFSET = 0x40;  // capabilities start past the standard header

// Capability headers are recognized by masking the header dword.
constexpr uint32_t SLAVE_CAPABILITY_MASK = 0xE00000FFu;
constexpr uint32_t SLAVE_CAPABILITY = 0x00000008u;  // HyperTransport, type 000b
constexpr uint32_t EXTENDED_CAPABILITY_MASK = 0xF80000FFu;
constexpr uint32_t RETRY_CAPABILITY = 0xC0000008u;  // HyperTransport, type 11000b
constexpr uint32_t GEN3_CAPABILITY = 0xD0000008u;   // HyperTransport, type 11010b

// Slave capability, offsets from its header.
constexpr Field BASE_UNIT_ID = bits(20, 16);
constexpr Field UNIT_COUNT = bits(25, 21);
constexpr Field MASTER_HOST_LINK = bit(26);  // the device's link toward the host
// A device's two links, 0 and 1: link 1's registers lie 4 bytes above link 0's.
constexpr uint8_t DEVICE_LINKS = 2;
constexpr RegisterArray LINK_CONTROLS = {0, 0x04, 0x04, DEVICE_LINKS, NO_SUCH_ARRAY_ELEMENT};
constexpr RegisterArray LINK_FREQUENCIES = {0, 0x0C, 0x04, DEVICE_LINKS, NO_SUCH_ARRAY_ELEMENT};
constexpr Field WIDTH_IN_CAP = bits(18, 16);
constexpr Field WIDTH_OUT_CAP = bits(22, 20);
constexpr Field WIDTH_SELECT = bits(31, 24);
constexpr Field FREQUENCY = bits(11, 8);
constexpr Field LINK_ERRORS = bits(14, 12);  // link error flags of +0Ch; write 1 to clear
constexpr Field FREQUENCY_CAPS = bits(31, 16);

// Retry capability: retry enable of link l is bit 16*l of +04h.
constexpr uint16_t RETRY_CONTROL = 0x04;
constexpr uint8_t RETRY_ENABLE_LINK_STRIDE = 16;
// Gen3 capability: link l's Gen3 enable is bit 3 of +10h + 10h*l.
constexpr RegisterArray GEN3_LINK_CONTROLS = {0, 0x10, 0x10, DEVICE_LINKS, NO_SUCH_ARRAY_ELEMENT};
constexpr Field GEN3_ENABLE = bit(3);

}  // namespace htfabric::device
