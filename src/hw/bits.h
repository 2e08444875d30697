// Small bit and byte operations the module uses instead of a C library.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace htfabric {

constexpr uint8_t BIT_NONE = 0xFF;  // highest_set_bit of 0

uint8_t highest_set_bit(uint32_t value);
void byte_fill(void* destination, uint8_t value, size_t count);
// Copies one byte at a time from the lowest address up: a copy to a lower address within the same
// storage is correct.
void byte_copy(void* destination, const void* source, size_t count);

}  // namespace htfabric
