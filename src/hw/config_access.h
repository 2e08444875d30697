// Configuration-space access through ports CF8h/CFCh, with the processor's extended register
// numbers switched on around each access where the processor offers them, and the bit-field
// operations built on it.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"
#include "hw/cpu_registers.h"
#include "hw/register_array.h"

namespace htfabric {

// bus << 20 | device << 15 | function << 12 | register (bits 31:28 and 1:0 always 0).
using ConfigAddress = uint32_t;

constexpr ConfigAddress config_address(uint8_t bus, uint8_t device, uint8_t function,
                                       uint16_t reg) {
  return (static_cast<uint32_t>(bus) << 20) | (static_cast<uint32_t>(device & 0x1F) << 15) |
         (static_cast<uint32_t>(function & 7) << 12) | (reg & 0xFFFu);
}

constexpr uint8_t address_bus(ConfigAddress a) {
  return static_cast<uint8_t>(a >> 20);
}
constexpr uint8_t address_device(ConfigAddress a) {
  return static_cast<uint8_t>((a >> 15) & 0x1F);
}
constexpr uint8_t address_function(ConfigAddress a) {
  return static_cast<uint8_t>((a >> 12) & 7);
}
constexpr uint16_t address_register(ConfigAddress a) {
  return static_cast<uint16_t>(a & 0xFFF);
}
// The address of register 0 of the same function (the function's identifier register).
constexpr ConfigAddress function_address(ConfigAddress a) {
  return a & ~0xFFFu;
}
// Bits 31:28, always 0 in an address the module forms.
constexpr uint8_t address_high_bits(ConfigAddress a) {
  return static_cast<uint8_t>(a >> 28);
}

// The value written to port CF8h for an address.
constexpr uint32_t cf8_value(ConfigAddress a) {
  using namespace cpu;
  return CONFIG_ENABLE | CF8_REGISTER_HIGH.place(address_register(a) >> 8) |
         CF8_BUS.place(address_bus(a)) | CF8_DEVICE.place(address_device(a)) |
         CF8_FUNCTION.place(address_function(a)) | CF8_REGISTER_LOW.place(address_register(a) >> 2);
}
static_assert(cf8_value(0xC3190u) == 0x8100C390u && cf8_value(0xD30E8u) == 0x8000D3E8u);

void config_read(ConfigAddress address, uint32_t* value);
void config_write(ConfigAddress address, const uint32_t* value);

void read_field(ConfigAddress address, uint8_t high, uint8_t low, uint32_t* value);
// The write half of a read-modify-write: `reg` (the register as just read) with the low bits of
// *value in bits high:low and the bits of written_as_zero cleared, written to the register. The
// read is the caller's, so that every form of read-modify-write shares this half.
void write_field_into(ConfigAddress address, uint32_t reg, uint8_t high, uint8_t low,
                      const uint32_t* value, uint32_t written_as_zero);
void write_field(ConfigAddress address, uint8_t high, uint8_t low, const uint32_t* value);
// As write_field, but bits 9:8 (a link's write-one-to-clear CRC error flags) are written as 0.
void write_field_keep_crc(ConfigAddress address, uint8_t high, uint8_t low, const uint32_t* value);
// As write_field, but bits 14:12 (a device link's write-one-to-clear error flags) are written as 0.
void write_field_keep_errors(ConfigAddress address, uint8_t high, uint8_t low,
                             const uint32_t* value);

// Field-typed forms, so that procedures name the field instead of its bit numbers.
inline void read_field(ConfigAddress a, Field f, uint32_t* v) {
  read_field(a, f.high, f.low, v);
}
inline void write_field(ConfigAddress a, Field f, const uint32_t* v) {
  write_field(a, f.high, f.low, v);
}
inline void write_field_keep_crc(ConfigAddress a, Field f, const uint32_t* v) {
  write_field_keep_crc(a, f.high, f.low, v);
}
inline void write_field_keep_errors(ConfigAddress a, Field f, const uint32_t* v) {
  write_field_keep_errors(a, f.high, f.low, v);
}
// Value-returning conveniences.
inline uint32_t read_field(ConfigAddress a, Field f) {
  uint32_t v;
  read_field(a, f.high, f.low, &v);
  return v;
}
inline uint32_t config_read(ConfigAddress a) {
  uint32_t v;
  config_read(a, &v);
  return v;
}
inline void write_field_value(ConfigAddress a, Field f, uint32_t v) {
  write_field(a, f, &v);
}
inline void config_write_value(ConfigAddress a, uint32_t v) {
  config_write(a, &v);
}

constexpr uint8_t NODE_DEVICE_COUNT = 8;  // devices 18h to 1Fh of bus 0

constexpr uint8_t NODE_DEVICE_BASE = 0x18;  // node n answers as device 18h + n of bus 0

uint8_t node_device(uint8_t node);
// True for a register of a processor node (bus 0, devices 18h to 1Fh); address_node is its node.
constexpr bool is_node_address(ConfigAddress address) {
  return address_bus(address) == 0 && address_device(address) >= NODE_DEVICE_BASE;
}
constexpr uint8_t address_node(ConfigAddress address) {
  return static_cast<uint8_t>(address_device(address) - NODE_DEVICE_BASE);
}
// The register block of a processor link (links 0 to 7, the second sublinks 4 to 7 included).
ConfigAddress link_block_address(uint8_t node, uint8_t link);
// A register of node n's function f: bus 0, device 18h + n.
inline ConfigAddress node_register(uint8_t node, uint8_t function, uint16_t reg) {
  const ConfigAddress a = config_address(0, node_device(node), function, reg);
  return node < NODE_DEVICE_COUNT ? a : (a | NO_SUCH_NODE);
}
// Element i of a register array of node n; an index past the array is refused when accessed.
[[gnu::always_inline]] inline ConfigAddress node_register(uint8_t node, const RegisterArray& array,
                                                          unsigned i) {
  return node_register(node, array.function, array.reg(i)) | array.guard(i);
}

}  // namespace htfabric
