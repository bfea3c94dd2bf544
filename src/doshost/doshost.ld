/* The DOS host as a .COM program: one segment, loaded at offset 0x100 of its
   PSP; code, constants and data in the file, working storage zeroed at start. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) . = ALIGN(16); }
  __bss_start = .;
  .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) . = ALIGN(16); }
  __end = .;
  ASSERT(__end <= 0xF000, "the DOS host does not fit in one segment")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.init_array*) *(.fini_array*) *(.ctors*) *(.dtors*) }
}
