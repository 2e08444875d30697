#include "exit_device.h"

#include "port_io.h"

enum { DEBUG_EXIT_PORT = 0xF4 };

void exit_qemu(uint8_t code) {
  port_out8(DEBUG_EXIT_PORT, code);
  /* Without the device (another machine, another emulator) stop here. */
  for (;;) __asm__ __volatile__("cli; hlt");
}
