// Processor link register block: node n, link l is F0:(80h + 20h*l) for links 0 to 3 and
// F4:(80h + 20h*(l - 4)) for the second sublinks 4 to 7. Offsets are from the block's start.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"

namespace htfabric::link_block {

constexpr uint16_t BLOCK_BASE = 0x80;
constexpr uint16_t BLOCK_STRIDE = 0x20;
constexpr uint8_t SUBLINK0_FUNCTION = 0;
constexpr uint8_t SUBLINK1_FUNCTION = 4;
constexpr uint8_t FIRST_SUBLINK1 = 4;  // link numbers 4 to 7 are the second sublinks

constexpr uint16_t LINK_CONTROL = 0x04;  // HyperTransport link control
constexpr Field LINK_FAILURE = bit(4);   //   link failure; write 1 to clear
constexpr Field END_OF_CHAIN = bit(6);
constexpr Field TRANSMITTER_OFF = bit(7);
constexpr Field STOP_BITS = bits(7, 6);   //   end of chain and transmitter off together
constexpr uint32_t STOPPED = 3;           //   both set: the link is shut down
constexpr Field CRC_ERRORS = bits(9, 8);  //   CRC error flags; write 1 to clear
constexpr Field WIDTH_IN_CAP = bits(18, 16);
constexpr Field WIDTH_OUT_CAP = bits(22, 20);
constexpr Field WIDTH_SELECT = bits(31, 24);  // input width code 26:24, output width code 30:28

constexpr uint16_t LINK_FREQUENCY = 0x08;
constexpr Field FREQUENCY = bits(11, 8);
constexpr Field FREQUENCY_CAPS = bits(31, 16);

constexpr uint16_t LINK_BUFFERS = 0x10;  // buffer counts (family 0Fh tuning)

constexpr uint16_t LINK_BUS_NUMBERS = 0x14;
constexpr Field SECONDARY_BUS = bits(15, 8);
constexpr Field SUBORDINATE_BUS = bits(23, 16);

constexpr uint16_t LINK_TYPE = 0x18;
constexpr Field LINK_TYPE_CODE = bits(4, 0);
constexpr uint32_t LINK_TYPE_COHERENT = 3;     // coherent link ready for use
constexpr uint32_t LINK_TYPE_NONCOHERENT = 7;  // non-coherent link ready for use

}  // namespace htfabric::link_block
