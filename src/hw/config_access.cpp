/*
 * Every register read or write ends in config_access, which selects the register through one port
 * and moves the dword through the other. Field writes are read-modify-write: write_field_clearing
 * reads the register, and write_field_into merges the field, zeroes the bits named by the caller
 * and writes the result. The three write_field variants differ only in that mask.
 */
#include "hw/config_access.h"

#include "hw/cpu_registers.h"
#include "hw/device_registers.h"
#include "hw/link_block_registers.h"
#include "platform/platform.h"

namespace htfabric {
namespace {

// CAPABILITY_NONE has these bits set too, so an access at that value ends in platform_halt.
constexpr uint32_t ADDRESS_RESERVED_BITS = 0xF0000003u;  // bits 31:28 and 1:0

bool extended_access_offered() {
  CpuidResult r;
  platform_cpuid(cpu::CPUID_ADDRESS_SIZES, &r);
  return cpu::CPUID_EXTENDED_CONFIG_SUPPORT.get(r.ecx) != 0;
}

// One configuration access: extended register numbers are switched on around it when the
// processor offers them, and the previous MSR value is put back afterwards. Nothing is cached.
void config_access(ConfigAddress address, uint32_t* value, bool write) {
  const bool extended = extended_access_offered();
  uint32_t saved[2] = {0, 0};
  if (extended) {
    platform_msr_read(cpu::MSR_NB_CONFIG, saved);
    // Bit 46 of the MSR lies in the high half, so the low half is written back as read.
    const uint32_t enabled[2] = {saved[0], saved[1] | cpu::NB_CONFIG_EXTENDED_CONFIG_HIGH.mask()};
    platform_msr_write(cpu::MSR_NB_CONFIG, enabled);
  }
  // A malformed address is a programming error in the module: stop rather than touch hardware.
  if ((address & ADDRESS_RESERVED_BITS) != 0) platform_halt(address);
  // The address goes first: it selects the register that the data port then reads or writes.
  platform_port_out32(cpu::CONFIG_ADDRESS_PORT, cf8_value(address));
  if (write) {
    platform_port_out32(cpu::CONFIG_DATA_PORT, *value);
  } else {
    *value = platform_port_in32(cpu::CONFIG_DATA_PORT);
  }
  // Restoring the saved value, not clearing the bit, keeps extended access on if it was on before.
  if (extended) platform_msr_write(cpu::MSR_NB_CONFIG, saved);
}

void write_field_clearing(ConfigAddress address, uint8_t high, uint8_t low, const uint32_t* value,
                          uint32_t written_as_zero) {
  uint32_t r;
  config_read(address, &r);
  write_field_into(address, r, high, low, value, written_as_zero);
}

}  // namespace

void write_field_into(ConfigAddress address, uint32_t reg, uint8_t high, uint8_t low,
                      const uint32_t* value, uint32_t written_as_zero) {
  // Clearing comes after the merge, so a flag read as 1 is not written back as 1. With bits 31:24,
  // value 11h and mask 300h, 00000320h becomes 11000020h.
  reg = Field{high, low}.put(reg, *value) & ~written_as_zero;
  config_write(address, &reg);
}

void config_read(ConfigAddress address, uint32_t* value) {
  config_access(address, value, false);
}

void config_write(ConfigAddress address, const uint32_t* value) {
  // config_access takes one non-const pointer for both directions, so it gets a copy.
  uint32_t v = *value;
  config_access(address, &v, true);
}

void read_field(ConfigAddress address, uint8_t high, uint8_t low, uint32_t* value) {
  config_read(address, value);
  *value = Field{high, low}.get(*value);
}

void write_field(ConfigAddress address, uint8_t high, uint8_t low, const uint32_t* value) {
  write_field_clearing(address, high, low, value, 0);
}

void write_field_keep_crc(ConfigAddress address, uint8_t high, uint8_t low, const uint32_t* value) {
  write_field_clearing(address, high, low, value, link_block::CRC_ERRORS.mask());
}

void write_field_keep_errors(ConfigAddress address, uint8_t high, uint8_t low,
                             const uint32_t* value) {
  write_field_clearing(address, high, low, value, device::LINK_ERRORS.mask());
}

uint8_t node_device(uint8_t node) {
  return static_cast<uint8_t>(NODE_DEVICE_BASE + node);
}

ConfigAddress link_block_address(uint8_t node, uint8_t link) {
  using namespace link_block;
  // Link 5 is element 1 of the function 4 array: 80h + 20h = A0h.
  if (is_second_sublink(link)) {
    return node_register(node, SUBLINK1_BLOCKS, static_cast<unsigned>(link - FIRST_SUBLINK1));
  }
  return node_register(node, SUBLINK0_BLOCKS, link);
}

}  // namespace htfabric
