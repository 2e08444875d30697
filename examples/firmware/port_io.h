/* Byte-wide port access for the boot example's devices (COM1 and QEMU's debug-exit port). */
#pragma once

#include <stdint.h>

static inline void port_out8(uint16_t port, uint8_t value) {
  __asm__ __volatile__("outb %0, %w1" : : "a"(value), "Nd"(port));
}

static inline uint8_t port_in8(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
