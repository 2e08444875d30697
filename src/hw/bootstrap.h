#pragma once

#include <stdint.h>

namespace htfabric {

// Reads a model-specific register: out[0] the low 32 bits, out[1] the high 32 bits.
void msr_read(uint32_t number, uint32_t out[2]);
// True on the bootstrap processor (bit 8 of MSR 1Bh).
bool is_bootstrap_processor();

}  // namespace htfabric
