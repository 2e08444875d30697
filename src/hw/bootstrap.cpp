/*
 * Both functions rest on the platform's MSR read, and the bootstrap test needs only the low half,
 * value[0].
 */
#include "hw/bootstrap.h"

#include "hw/cpu_registers.h"
#include "platform/platform.h"

namespace htfabric {

void msr_read(uint32_t number, uint32_t out[2]) {
  platform_msr_read(number, out);
}

bool is_bootstrap_processor() {
  uint32_t value[2];
  msr_read(cpu::MSR_APIC_BASE, value);
  return ((value[0] >> cpu::APIC_BASE_BOOTSTRAP.low) & 1u) != 0;
}

}  // namespace htfabric
