// The module's only seam to the machine: five primitives that are single instructions on real
// hardware. The firmware build links the real-instruction backend (platform/x86/); every host build
// (tests, fuzzing, the htfabric tool) links the simulated machine's backend instead. The module
// cannot tell the two apart.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CpuidResult {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
} CpuidResult;

/* 32-bit port output (OUT) and input (IN). */
void platform_port_out32(uint16_t port, uint32_t value);
uint32_t platform_port_in32(uint16_t port);

/* CPUID for one function (EAX) with ECX = 0. */
void platform_cpuid(uint32_t function, CpuidResult* result);

/* Model-specific register access; value[0] is the low half (EAX), value[1] the high half (EDX). */
void platform_msr_read(uint32_t msr, uint32_t value[2]);
void platform_msr_write(uint32_t msr, const uint32_t value[2]);

/* Stops the processor for good. The module calls it on a fatal programming error and passes the
 * offending configuration address. */
void platform_halt(uint32_t address)
#ifdef __GNUC__
    __attribute__((noreturn))
#endif
    ;

#ifdef __cplusplus
}
#endif
