/*
 * Sends text by polling the port's registers: the number printers build a string and hand it to
 * serial_put, which passes each character to put_char. serial_init must run first, since it sets
 * the line rate and format.
 */
#include "serial.h"

#include "port_io.h"

enum {
  COM1 = 0x3F8,
  DATA = COM1 + 0,             /* transmit holding register; divisor low byte while DLAB is set */
  INTERRUPT_ENABLE = COM1 + 1, /* divisor high byte while DLAB is set */
  FIFO_CONTROL = COM1 + 2,
  LINE_CONTROL = COM1 + 3,
  MODEM_CONTROL = COM1 + 4,
  LINE_STATUS = COM1 + 5,
  LINE_CONTROL_DLAB = 0x80,
  LINE_CONTROL_8N1 = 0x03,
  FIFO_ENABLE_AND_CLEAR = 0x07,
  MODEM_CONTROL_DTR_RTS = 0x03,
  LINE_STATUS_TRANSMIT_EMPTY = 0x20,
  DIVISOR_115200 = 1
};

void serial_init(void) {
  port_out8(INTERRUPT_ENABLE, 0);
  /* While this bit is set the next two writes load the divisor; writing 8N1 afterwards clears it,
     so that DATA carries characters again. */
  port_out8(LINE_CONTROL, LINE_CONTROL_DLAB);
  port_out8(DATA, DIVISOR_115200);
  port_out8(INTERRUPT_ENABLE, 0);
  port_out8(LINE_CONTROL, LINE_CONTROL_8N1);
  port_out8(FIFO_CONTROL, FIFO_ENABLE_AND_CLEAR);
  port_out8(MODEM_CONTROL, MODEM_CONTROL_DTR_RTS);
}

static void put_char(char c) {
  while ((port_in8(LINE_STATUS) & LINE_STATUS_TRANSMIT_EMPTY) == 0) {
  }
  port_out8(DATA, (uint8_t)c);
}

void serial_put(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\n') put_char('\r');
    put_char(*text);
  }
}

void serial_put_hex(uint32_t value, unsigned digits) {
  static const char hex[] = "0123456789ABCDEF";
  char text[9];
  unsigned i;
  if (digits > 8) digits = 8;
  /* Takes the highest digit first: 1A3h with two digits shifts by 4, then by 0, and gives "A3". */
  for (i = 0; i < digits; ++i) text[i] = hex[(value >> (4 * (digits - 1 - i))) & 0xFu];
  text[digits] = '\0';
  serial_put(text);
}

void serial_put_decimal(uint32_t value) {
  char text[11];
  unsigned i = sizeof text - 1;
  text[i] = '\0';
  /* The body runs once even for zero, which prints as "0". */
  do {
    text[--i] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  serial_put(&text[i]);
}
