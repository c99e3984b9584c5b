/* User programs: loaded by the fast load into the external RAM that replaces
   the ROM at $8000-$FFFF.  A program may bring its own interrupt vectors in
   the section .vectors, which the linker places at $FFC0-$FFFF. */
OUTPUT_FORMAT("elf32-m68hc11")
OUTPUT_ARCH(m68hc11)
ENTRY(start)
MEMORY
{
  ext (rwx)     : ORIGIN = 0x8000, LENGTH = 0x7FC0
  vectors (rw)  : ORIGIN = 0xFFC0, LENGTH = 0x40
}
SECTIONS
{
  .text : { *(.text) *(.rodata) *(.data) } > ext
  .vectors : { KEEP(*(.vectors)) } > vectors
  /DISCARD/ : { *(.comment) *(.note*) }
}
