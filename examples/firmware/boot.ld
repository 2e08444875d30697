/* The boot example's image: one ELF32 file loaded at 1 MiB, the multiboot header first so that the
 * loader finds it within the first 8 KiB. htfabric_fw.o brings only code and read-only data (it
 * has no .data or .bss); the stack is the example's own .bss. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 1M;

  .text : ALIGN(4K)
  {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }

  .rodata : ALIGN(4K)
  {
    *(.rodata .rodata.*)
  }

  .data : ALIGN(4K)
  {
    *(.data .data.*)
  }

  .bss : ALIGN(4K)
  {
    *(COMMON)
    *(.bss .bss.*)
  }

  /DISCARD/ :
  {
    *(.comment) *(.note .note.*) *(.eh_frame) *(.eh_frame_hdr)
  }
}
