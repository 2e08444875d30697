// Real-instruction backend of the platform layer, for the freestanding 32-bit firmware build.
#include "platform/platform.h"

#ifndef HTFABRIC_MSR_ACCESS_VALUE
#error \
    "HTFABRIC_MSR_ACCESS_VALUE must be set by the firmware build (value loaded into EDI for RDMSR)"
#endif

extern "C" {

void platform_port_out32(uint16_t port, uint32_t value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port));
}

uint32_t platform_port_in32(uint16_t port) {
  uint32_t value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void platform_cpuid(uint32_t function, CpuidResult* result) {
  __asm__ __volatile__("cpuid"
                       : "=a"(result->eax), "=b"(result->ebx), "=c"(result->ecx), "=d"(result->edx)
                       : "a"(function), "c"(0u));
}

void platform_msr_read(uint32_t msr, uint32_t value[2]) {
  // Some model-specific registers answer only when EDI holds the platform's access value.
  __asm__ __volatile__("rdmsr"
                       : "=a"(value[0]), "=d"(value[1])
                       : "c"(msr), "D"(static_cast<uint32_t>(HTFABRIC_MSR_ACCESS_VALUE)));
}

void platform_msr_write(uint32_t msr, const uint32_t value[2]) {
  __asm__ __volatile__("wrmsr" : : "c"(msr), "a"(value[0]), "d"(value[1]));
}

void platform_halt(uint32_t address) {
  (void)address;
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}

}  // extern "C"
