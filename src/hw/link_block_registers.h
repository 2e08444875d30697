// Processor link register block: node n, link l is F0:(80h + 20h*l) for links 0 to 3 and
// F4:(80h + 20h*(l - 4)) for the second sublinks 4 to 7. Offsets are from the block's start.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"
#include "hw/register_array.h"

namespace htfabric::link_block {

// The sublink rule. A family 10h processor link l (0 to 3) may run as two sublinks: sublink 0 keeps
// the number l, sublink 1 is l + 4. Links 4 to 7 are thus the second sublinks, and link & 3 is the
// processor link a sublink belongs to.
constexpr uint8_t FIRST_SUBLINK1 = 4;
constexpr uint8_t PROCESSOR_LINK_BITS = 3;
constexpr bool is_second_sublink(uint8_t link) {
  return link >= FIRST_SUBLINK1;
}
constexpr uint8_t processor_link_of(uint8_t link) {
  return static_cast<uint8_t>(link & PROCESSOR_LINK_BITS);
}

// The blocks of links 0 to 3 in function 0, those of the second sublinks 4 to 7 in function 4.
constexpr RegisterArray SUBLINK0_BLOCKS = {0, 0x80, 0x20, FIRST_SUBLINK1, NO_SUCH_ARRAY_ELEMENT};
constexpr RegisterArray SUBLINK1_BLOCKS = {4, 0x80, 0x20, FIRST_SUBLINK1, NO_SUCH_ARRAY_ELEMENT};
// Where link l's block lies in a processor node: its function and first register.
struct BlockPlace {
  uint8_t function;
  uint16_t reg;
};
constexpr BlockPlace block_place(uint8_t link) {
  if (is_second_sublink(link)) {
    return {SUBLINK1_BLOCKS.function, SUBLINK1_BLOCKS.reg(link - FIRST_SUBLINK1)};
  }
  return {SUBLINK0_BLOCKS.function, SUBLINK0_BLOCKS.reg(link)};
}
constexpr uint8_t SUBLINK0_FUNCTION = SUBLINK0_BLOCKS.function;
constexpr uint8_t SUBLINK1_FUNCTION = SUBLINK1_BLOCKS.function;
static_assert(block_place(3).function == 0 && block_place(3).reg == 0xE0);
static_assert(block_place(5).function == 4 && block_place(5).reg == 0xA0);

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
// Link width codes, as the capability and selection fields of every link end hold them.
constexpr uint8_t WIDTH_CODE_8 = 0;
constexpr uint8_t WIDTH_CODE_16 = 1;
constexpr uint8_t WIDTH_CODE_2 = 4;
constexpr uint8_t WIDTH_CODE_4 = 5;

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
