/* Boot programs: loaded by the chip's boot loader into internal RAM from
   $0000.  They may take at most 255 bytes, since the downloader's rate byte
   follows the code and must still land inside the 256-byte RAM: the linker
   refuses a program that does not fit. */
OUTPUT_FORMAT("elf32-m68hc11")
OUTPUT_ARCH(m68hc11)
ENTRY(start)
MEMORY
{
  ram (rwx) : ORIGIN = 0x0000, LENGTH = 255
}
SECTIONS
{
  .text : { *(.text) *(.rodata) *(.data) } > ram
  /DISCARD/ : { *(.comment) *(.note*) }
}
