#include "hw/bits.h"

namespace htfabric {

uint8_t highest_set_bit(uint32_t value) {
  for (int b = 31; b >= 0; --b) {
    if ((value >> b) & 1u) return static_cast<uint8_t>(b);
  }
  return BIT_NONE;
}

void byte_fill(void* destination, uint8_t value, size_t count) {
  volatile uint8_t* d =
      static_cast<uint8_t*>(destination);  // volatile: never becomes a memset call
  for (size_t i = 0; i < count; ++i) d[i] = value;
}

void byte_copy(void* destination, const void* source, size_t count) {
  volatile uint8_t* d =
      static_cast<uint8_t*>(destination);  // volatile: never becomes a memcpy call
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

}  // namespace htfabric
