/* Processor exceptions reported on the serial port. Without an interrupt table of its own the
 * image would reset on the first fault (a triple fault), leaving nothing to read. */
#pragma once

#include <stdint.h>

/* What a stub of boot.S leaves on the stack, lowest address first. */
typedef struct FaultFrame {
  uint32_t vector;
  uint32_t error_code; /* 0 for the vectors that push none */
  uint32_t eip;
  uint32_t cs;
  uint32_t eflags;
} FaultFrame;

/* Points vectors 0 to 31 at the stubs of boot.S. */
void install_fault_table(void);

/* Called by the stubs: prints the vector, the error code and the faulting EIP, then exits. */
__attribute__((noreturn)) void report_fault(const FaultFrame* frame);
