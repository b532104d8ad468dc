/* tms370.com: one segment from 0x100 up: code, constants, data, zeroed data, then the heap and
   the stack, as DOS loads a .COM. The image buffer lives in a segment of its own, outside. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
HEAP_SIZE = 8K;
STACK_SIZE = 6K;
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __file_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  . = ALIGN(16);
  __heap_start = .;
  . += HEAP_SIZE;
  __heap_end = .;
  . += STACK_SIZE;
  __stack_top = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) }
  ASSERT(__stack_top <= 0xFFF0, "tms370.com: code, data, heap and stack do not fit one 64 KiB segment")
}
