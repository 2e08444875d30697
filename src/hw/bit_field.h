// A register bit field that carries its high and low bit, and the three things done with one:
// its mask, the value it holds in a register, and a register with a new value put into it. Named
// fields are made with bits(high, low) or bit(n) at compile time only; a field out of order or
// beyond bit 31 does not compile.
#pragma once

#include <stdint.h>

namespace htfabric {

struct Field {
  uint8_t high;
  uint8_t low;

  // The field's value bits at bit 0: all ones for a 32-bit field.
  [[gnu::always_inline]] constexpr uint32_t value_mask() const {
    const unsigned width = static_cast<unsigned>(high - low) + 1;
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  }
  // The field's bits where they sit in the register.
  [[gnu::always_inline]] constexpr uint32_t mask() const { return value_mask() << low; }
  // The field's value in a register, shifted down to bit 0.
  [[gnu::always_inline]] constexpr uint32_t get(uint32_t reg) const {
    return (reg >> low) & value_mask();
  }
  // The register with the low bits of `value` in the field and every other bit as it was.
  [[gnu::always_inline]] constexpr uint32_t put(uint32_t reg, uint32_t value) const {
    return (reg & ~mask()) | ((value & value_mask()) << low);
  }
  // The low bits of `value` in the field, every other bit 0.
  [[gnu::always_inline]] constexpr uint32_t place(uint32_t value) const { return put(0, value); }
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

static_assert(bits(31, 0).value_mask() == 0xFFFFFFFFu &&
              bits(31, 0).get(0x80000001u) == 0x80000001u);
static_assert(bits(9, 8).mask() == 0x300u && bits(7, 6).get(0xC0u) == 3);
static_assert(bits(11, 8).put(0xFFFFFFFFu, 0x12) == 0xFFFFF2FFu && bit(4).place(3) == 0x10u);

}  // namespace htfabric
