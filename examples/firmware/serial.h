/* Text output on the first serial port (COM1, I/O base 3F8h), polled, 115200 baud, 8N1. */
#pragma once

#include <stdint.h>

void serial_init(void);
void serial_put(const char* text);
/* `digits` hexadecimal digits, upper case, no suffix. */
void serial_put_hex(uint32_t value, unsigned digits);
void serial_put_decimal(uint32_t value);
