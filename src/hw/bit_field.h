// A register bit field that carries its high and low bit. Fields are made with bits(high, low) or
// bit(n) at compile time only; a field out of order or beyond bit 31 does not compile.
#pragma once

#include <stdint.h>

namespace htfabric {

struct Field {
  uint8_t high;
  uint8_t low;
};

// Deliberately never defined: reaching it during constant evaluation is a compile-time error.
void bit_field_out_of_order_or_beyond_bit_31();

consteval Field bits(unsigned high, unsigned low) {
  if (high < low || high > 31) bit_field_out_of_order_or_beyond_bit_31();
  return Field{static_cast<uint8_t>(high), static_cast<uint8_t>(low)};
}

consteval Field bit(unsigned n) {
  return bits(n, n);
}

}  // namespace htfabric
