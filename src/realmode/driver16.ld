/* The driver image: code linked at offset 0 of its segment, data linked at
   offset 0 of its own segment and loaded on the first paragraph after the code. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(ImageStart)

DATA_STATE_OFFSET = 0x40;
RESIDENT_DATA_BYTES = 0x2920 + 2 * 16;   /* what ResidentSize keeps beyond the code */
DRIVER_STACK_BYTES = 0x800;

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.frame.head))
    __banner_start = .;
    KEEP(*(.frame.banner))
    __banner_end = .;
    KEEP(*(.frame.tail))
    __frame_end = .;
    . = 0x400;
    KEEP(*(.text.stroke_font))
    *(.text.image_head)
    *(.text .text.*)
  }
  __code_end = .;
  ASSERT(__banner_start == 0x07, "the jump and the description pointer must take offsets 0 to 6")
  ASSERT(__banner_end == 0x57, "the LoadBanner must end at 0x57")
  ASSERT(EntryTable == 0x73, "the EntryTable must start at 0x73")
  ASSERT(DriverInitStub == 0xDB, "the DriverInit body must start at 0xDB")
  ASSERT(DataSegmentWord == 0xDB + 8 * 53, "the data segment word must follow the entry stubs")
  ASSERT(__frame_end <= 0x400, "the entry frame overruns the stroke font's place at 0x400")
  ASSERT(__code_end <= 0x10000, "driver code does not fit in one 64 KB segment")

  __data_lma = ALIGN(LOADADDR(.text) + SIZEOF(.text), 16);
  __data_paragraph = __data_lma >> 4;

  .data 0 : AT(__data_lma)
  {
    KEEP(*(.data.texts))
    __texts_end = .;
    . = DATA_STATE_OFFSET;
    KEEP(*(.data.state))
    *(.rodata .rodata.*)
    *(.data .data.*)
    /* Working storage is part of the file, so it starts as zeros however the
       host loads the image. */
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
  }
  __data_end = .;
  ASSERT(__texts_end <= DATA_STATE_OFFSET, "the data-segment texts overrun the driver state")
  __stack_bottom = .;
  . = . + DRIVER_STACK_BYTES;
  DriverStackTop = .;
  ASSERT(DriverStackTop <= RESIDENT_DATA_BYTES, "driver data, working storage and stack exceed the resident size")
  ASSERT(DriverStackTop <= 0x10000, "driver data does not fit in one 64 KB segment")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.init_array*) *(.fini_array*) *(.ctors*) *(.dtors*) }
}
