/*
 * Builds a 32-gate interrupt table from the stub addresses and loads it, so that a processor
 * exception ends in one line on the serial port and an exit from QEMU.
 */
#include "faults.h"

#include "exit_device.h"
#include "serial.h"

enum {
  VECTORS = 32,
  GATE_32BIT_INTERRUPT_PRESENT = 0x8E, /* present, ring 0, 32-bit interrupt gate */
  VECTOR_GENERAL_PROTECTION = 13
};

typedef struct IdtGate {
  uint16_t offset_low;
  uint16_t selector;
  uint8_t zero;
  uint8_t type;
  uint16_t offset_high;
} IdtGate;

/* Packed because lidt reads the base right after the 16-bit limit; padding would move it to offset
   4. */
typedef struct __attribute__((packed)) IdtRegister {
  uint16_t limit;
  uint32_t base;
} IdtRegister;

extern const uint32_t fault_stubs[VECTORS]; /* boot.S */

static IdtGate fault_table[VECTORS];

void install_fault_table(void) {
  uint16_t code_segment;
  IdtRegister idtr;
  unsigned v;
  __asm__ __volatile__("mov %%cs, %0" : "=r"(code_segment));
  for (v = 0; v < VECTORS; ++v) {
    /* The gate splits the address: a stub at 00101234h gives 1234h here and 0010h in offset_high. */
    fault_table[v].offset_low = (uint16_t)(fault_stubs[v] & 0xFFFFu);
    fault_table[v].selector = code_segment;
    fault_table[v].zero = 0;
    fault_table[v].type = GATE_32BIT_INTERRUPT_PRESENT;
    fault_table[v].offset_high = (uint16_t)(fault_stubs[v] >> 16);
  }
  /* The limit is the table's last valid byte offset: 32 gates of 8 bytes give 255. */
  idtr.limit = (uint16_t)(sizeof fault_table - 1);
  idtr.base = (uint32_t)(uintptr_t)fault_table;
  __asm__ __volatile__("lidt %0" : : "m"(idtr));
}

void report_fault(const FaultFrame* frame) {
  serial_put("fault: vector ");
  serial_put_decimal(frame->vector);
  if (frame->vector == VECTOR_GENERAL_PROTECTION) serial_put(" (general protection)");
  serial_put(", error code ");
  serial_put_hex(frame->error_code, 8);
  serial_put("h, at EIP ");
  serial_put_hex(frame->eip, 8);
  serial_put("h\n");
  exit_qemu(EXIT_FAULT);
}
