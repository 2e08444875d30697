/* The firmware object linked alone at a fixed address, as firmware would place it: code first, then
 * read-only data, then writable data and bss, each starting on a page of its own so that the
 * emulator can map every part with the protection it needs. */
ENTRY(fabric_init)

SECTIONS
{
  . = 0x00100000;
  .text : { *(.text .text.*) }
  . = ALIGN(4096);
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
