/* Start-up of the boot example: the multiboot header that lets a multiboot loader (here QEMU's
 * -kernel) find and enter the image, the 8 KiB stack, the entry, and one stub per processor
 * exception that hands the fault to C. The C parts are compiled with -mregparm=3, so their first
 * argument travels in EAX. */

#define MULTIBOOT_HEADER_MAGIC 0x1BADB002
#define MULTIBOOT_HEADER_FLAGS 0 /* no page alignment, memory map or video mode asked for */
#define STACK_BYTES 8192

  .section .multiboot, "a"
  .balign 4
  .long MULTIBOOT_HEADER_MAGIC, MULTIBOOT_HEADER_FLAGS
  .long -(MULTIBOOT_HEADER_MAGIC + MULTIBOOT_HEADER_FLAGS)

  .section .bss
  .balign 16
stack_bottom:
  .skip STACK_BYTES
  .globl stack_top
stack_top:

  .text
/* The loader enters in 32-bit protected mode with flat segments, interrupts off, paging off and
 * its magic number in EAX: exactly where boot_main(uint32_t) expects its argument. */
  .globl _start
_start:
  mov $stack_top, %esp
  call boot_main /* does not return: it leaves through the debug-exit port */
1:
  cli
  hlt
  jmp 1b

/* Vectors 8, 10-14, 17, 21, 29 and 30 push an error code; the others get a 0 in its place, so that
 * every stub hands report_fault the same frame: vector, error code, EIP, CS, EFLAGS. */
  .macro fault_stub vector
fault_\vector:
  .if !((\vector == 8) || (\vector >= 10 && \vector <= 14) || (\vector == 17) || \
        (\vector == 21) || (\vector == 29) || (\vector == 30))
  push $0
  .endif
  push $\vector
  mov %esp, %eax
  call report_fault /* does not return */
  .endm

  .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  fault_stub \vector
  .endr

  .section .rodata
  .balign 4
  .globl fault_stubs
fault_stubs:
  .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  .long fault_\vector
  .endr

  .section .note.GNU-stack, "", @progbits
