// Writing one of the family 0Fh buffer count sets into a link's buffer count register.
#pragma once

#include <stdint.h>

#include "hw/tuning_registers.h"

namespace htfabric {

// Writes the set's fields into link register +10h of (node, link), one read-modify-write per
// field, in the set's order.
void write_buffer_count_set(uint8_t node, uint8_t link, const tuning_reg::BufferCountSet& set);

}  // namespace htfabric
