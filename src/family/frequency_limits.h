// The steps of the family 10h frequency limit, exposed for the tests that check each one.
#pragma once

#include <stdint.h>

namespace htfabric {

// Number of nodes in the fabric, as the coherent phase wrote it into node 0's F0:60h.
uint8_t fabric_node_count();
// The slowest clock figure of the fabric's nodes, in units of 100 MHz of link frequency.
uint8_t fabric_clock_figure(uint8_t node_count);
// Frequency indices a clock figure allows: those of at most figure x 100 MHz.
uint16_t clock_figure_frequency_mask(uint8_t clock_figure);

}  // namespace htfabric
