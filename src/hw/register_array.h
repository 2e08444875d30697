// A run of equally spaced registers of one kind (a routing-table entry per destination, a
// configuration map entry per index, a register per link), described once: the function it lies
// in, the first register, the spacing and the number of elements. An index past the array gives an
// address with a reserved bit set, which the configuration access refuses (it halts with the
// address) instead of reaching whatever register follows the array.
#pragma once

#include <stdint.h>

namespace htfabric {

// The reserved address bits (31:28) that name what an address refused for a bad index was meant to
// reach: a node number above 7 has no device beyond 1Fh and would wrap onto bus 0, device 0; a
// routing-table entry beyond 7 would land on the node identity registers; a configuration map
// entry beyond 3 on whatever follows the four maps; any other array element past its array on the
// register behind it.
constexpr uint32_t NO_SUCH_NODE = 1u << 28;
constexpr uint32_t NO_SUCH_ROUTE_ENTRY = 1u << 29;
constexpr uint32_t NO_SUCH_MAP_ENTRY = 1u << 30;
constexpr uint32_t NO_SUCH_ARRAY_ELEMENT = 1u << 31;

struct RegisterArray {
  uint8_t function;  // of a processor node; 0 for an array inside a device's capability
  uint16_t first;    // register (or offset from the capability) of element 0
  uint16_t stride;
  uint8_t count;
  uint32_t beyond;  // the reserved bit an element past the array carries

  // Register of element i, without the guard (for readers that only ever name valid elements).
  [[gnu::always_inline]] constexpr uint16_t reg(unsigned i) const {
    return static_cast<uint16_t>(first + stride * i);
  }
  // 0 for an element of the array, `beyond` past it.
  [[gnu::always_inline]] constexpr uint32_t guard(unsigned i) const {
    return i < count ? 0 : beyond;
  }
  // Element i of an array that starts at `base` (a capability's address).
  [[gnu::always_inline]] constexpr uint32_t at(uint32_t base, unsigned i) const {
    return (base + reg(i)) | guard(i);
  }
};

}  // namespace htfabric
