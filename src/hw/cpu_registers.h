// Processor (not configuration-space) interfaces the module touches: the configuration ports,
// the CPUID function that tells whether extended register numbers exist, and two model-specific
// registers.
#pragma once

#include <stdint.h>

#include "hw/bit_field.h"

namespace htfabric::cpu {

constexpr uint16_t CONFIG_ADDRESS_PORT = 0xCF8;
constexpr uint16_t CONFIG_DATA_PORT = 0xCFC;
constexpr uint32_t CONFIG_ENABLE = 0x80000000u;  // CF8h bit 31
// The rest of the CF8h value: register bits 11:8 (extended register numbers), bus, device,
// function, and register bits 7:2 in place (bits 1:0 are 0).
constexpr Field CF8_REGISTER_HIGH = bits(27, 24);
constexpr Field CF8_BUS = bits(23, 16);
constexpr Field CF8_DEVICE = bits(15, 11);
constexpr Field CF8_FUNCTION = bits(10, 8);
constexpr Field CF8_REGISTER_LOW = bits(7, 2);

constexpr uint32_t CPUID_ADDRESS_SIZES = 0x80000008u;
constexpr Field CPUID_EXTENDED_CONFIG_SUPPORT = bits(19, 12);  // of ECX: not all 0 = supported

constexpr uint32_t MSR_APIC_BASE = 0x1Bu;
constexpr Field APIC_BASE_BOOTSTRAP = bit(8);  // of the low half: this is the bootstrap processor

constexpr uint32_t MSR_NB_CONFIG = 0xC001001Fu;
constexpr Field NB_CONFIG_EXTENDED_CONFIG_HIGH = bit(14);  // bit 46 of the MSR: bit 14 of EDX

}  // namespace htfabric::cpu
