// Placeholder platform backend until the simulated machine lands.
#include "platform/platform.h"
#include <cstdlib>
extern "C" {
void platform_port_out32(uint16_t, uint32_t) {}
// Every port reads as all ones, since the write above discards its value and there is no state to
// read back.
uint32_t platform_port_in32(uint16_t) { return 0xFFFFFFFFu; }
void platform_cpuid(uint32_t, CpuidResult* r) { *r = CpuidResult{0, 0, 0, 0}; }
void platform_msr_read(uint32_t, uint32_t v[2]) { v[0] = v[1] = 0; }
void platform_msr_write(uint32_t, const uint32_t[2]) {}
void platform_halt(uint32_t) { std::abort(); }
}
