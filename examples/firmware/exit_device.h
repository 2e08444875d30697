/* Leaving QEMU through its isa-debug-exit device (-device isa-debug-exit,iobase=0xf4,iosize=4):
 * writing a value v ends the emulator with exit status 2v + 1. */
#pragma once

#include <stdint.h>

enum {
  EXIT_DONE = 0x10, /* fabric_init returned: QEMU exits with 33 */
  EXIT_FAULT = 0x11 /* a processor exception: QEMU exits with 35 */
};

__attribute__((noreturn)) void exit_qemu(uint8_t code);
