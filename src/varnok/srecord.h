// Motorola S-record files, read whole and checked before anything goes to
// the target. The reader is pure code over a byte buffer: the text of a
// file in, its data records and entry address or one error (line number and
// reason) out.
//
// What a good file holds: records "S<type><count><address><data><checksum>"
// in hex digits of either case, one per line; the byte count matches the
// hex pairs on the line and the checksum is the ones' complement of the sum
// of count, address and data bytes. The first S0 header's data is kept;
// S0 headers and S5/S6 record counts are checked wherever they stand; S1
// carries data; S9 is the end
// record, and whatever follows it (a DOS end-of-file 0x1A, junk) is not read.
// Records with addresses wider than 16 bits (S2, S3, S7, S8) are refused.
// Blank lines and trailing white space are ignored; a 0x1A ends the text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"

// One S1 data record.
struct SRECORD {
    word address;
    std::vector<byte> data;   // count - 3 bytes
    unsigned line;            // line number in the file, from 1
};
// The most data an S1 record holds: its count byte, at most 255, counts the
// address and the checksum too.
constexpr std::size_t SRECORD_DATA_MAX = 252;

// What the two files are for: each has its own limits.
enum SRECORD_ROLE {
    SRECORD_BOOT,  // 1 .. SRECORD_BOOT_MAX data bytes; the end record may be missing
    SRECORD_USER,  // the S9 end record is required
};

// A 68HC11 E-series boot loader takes 512 bytes; one is the baud-rate byte.
constexpr std::size_t SRECORD_BOOT_MAX = 511;

struct SRECORD_FILE {
    std::vector<byte> header;      // the data of the first S0 header record
    bool has_header = false;
    std::vector<SRECORD> records;  // the S1 records in file order
    bool has_end = false;          // an S9 was read
    word entry = 0;                // the S9's address
    unsigned error_line = 0;       // where the fault is (0: no fault)
    std::string error;             // what is wrong; empty when the file is good
};

// Reads the whole text of a file. 1: good; 0: refused, with error_line and
// error set (the records read up to the fault are kept).
int srecord_read(const byte* text, std::size_t len, SRECORD_ROLE role, SRECORD_FILE* file);

// Whether the S0 header's data holds `text` (ASCII), and the count written
// right behind it as `text`:N (N of 1 to 255, up to a space or the end):
// N; 0 for `text` without a good count; -1 without `text`.
int srecord_header_count(const SRECORD_FILE* file, const char* text);

// Whether the S0 header's data holds `text`:FFFF-LLLL, two addresses of
// four hex digits each (either case), the first not above the last, up to a
// space or the end: 1 with *first and *last set; 0 otherwise.
int srecord_header_range(const SRECORD_FILE* file, const char* text, word* first, word* last);

// Number of data bytes in all S1 records.
std::size_t srecord_data_bytes(const SRECORD_FILE* file);

// Size of the user program's load image built from these records: 2 entry
// address bytes, then per S1 record one length byte, 2 address bytes and
// its data.
std::size_t srecord_image_size(const SRECORD_FILE* file);

// Where byte `position` of that image (0: the entry's high byte) goes in
// the target: 1 with *address set for a data byte; 0 for the entry, a
// length or an address byte, or a position past the image.
int srecord_image_address(const SRECORD_FILE* file, std::size_t position, word* address);

// The target memory a user program must leave alone while the boot program
// loads it: the boot program's own cells $0000 to boot_bytes (its last cell:
// for data that runs from $0000 without a gap, its boot_bytes data bytes,
// then the rate byte behind them) and the register block, which holds
// the SCI the load runs on.
constexpr word SRECORD_REGS_FIRST = 0x1000;
constexpr word SRECORD_REGS_LAST = 0x103F;

// 1 when no S1 record of the user file puts data into those cells; else 0,
// with error_line and error set for the first record that does.
int srecord_check_room(SRECORD_FILE* file, std::size_t boot_bytes);

// ---- the bootstrap's image of the chip's RAM ----
//
// The boot ROM stores the bytes it takes in RAM from $0000 on, one cell
// after the other, so the boot file is laid out by address first: each data
// byte in its record's cell, the cells between holding NOPs, and the SCI
// rate byte in the first cell behind the boot code (the unbroken run of data
// from the lowest address on; records that continue it without a gap, in
// any file order, belong to it). A file whose records run from $0000 without
// a gap in address order thus goes out as its data bytes, the rate byte and
// NOPs, as it always has.

// The bootstrap RAM: 256 bytes on the A series and the 811E2, 512 on the
// E-series parts that take a longer load.
constexpr word SRECORD_BOOT_RAM_LAST = 0x01FF;
constexpr std::size_t SRECORD_BOOT_IMAGE_MIN = 256;
constexpr byte SRECORD_BOOT_FILL = 0x01;  // NOP

// 1 when every data byte of a boot file has a cell of the bootstrap RAM to
// itself and a cell is left for the rate byte; else 0, with error_line and
// error set for the first record (in file order) that breaks it.
int srecord_check_boot(SRECORD_FILE* file);

// The cell the rate byte goes to, for a checked boot file.
word srecord_boot_rate_cell(const SRECORD_FILE* file);

// The last cell that holds the boot program: its rate byte's, or a data
// cell behind it (an interrupt pseudo-vector, say), for a checked boot file.
word srecord_boot_last_cell(const SRECORD_FILE* file);

// The bytes of the bootstrap for a checked boot file, cell $0000 first: 256,
// or up to the last cell that holds data or the rate byte (E-series parts).
std::vector<byte> srecord_boot_image(const SRECORD_FILE* file, byte rate);

// The internal RAM a boot program that stays in special bootstrap mode
// leaves free behind its boot_bytes data bytes and the rate byte: to $00FF,
// the end of the RAM every part has.
constexpr word SRECORD_RAM_LAST = 0x00FF;

// 1 when every data byte of the user file goes into first..last (the
// EEPROM a VK-EEPROM boot program programs) or into the free RAM behind
// the boot program; else 0, with error_line and error set for the first
// record that puts a byte anywhere else (the whole record is refused).
int srecord_check_inside(SRECORD_FILE* file, word first, word last, std::size_t boot_bytes);

// Lays the user file's records out for a boot program that weighs whole
// rows of `row` cells (a power of two) in a block: records that go on where
// the one before ends are joined, and the runs are cut where a row begins,
// so that every record lies inside one row or holds whole rows only (at
// most what one record holds). The bytes, their addresses and their order
// stay; a record with no data goes. A run keeps its first record's line.
void srecord_cut_at_rows(SRECORD_FILE* file, word row);

// Whether the S0 header's data holds `text`:VALUE, VALUE running up to a
// space or the end: 1 with *value set; 0 otherwise.
int srecord_header_value(const SRECORD_FILE* file, const char* text, std::string* value);

// ---- the run's two files (convert.cpp) ----

// The boot file and the user file as read and checked before the reset
// prompt: each file is read once, and the loads send what was checked.
extern SRECORD_FILE boot_srec;
extern SRECORD_FILE user_srec;

// An open file whole from its start into `text`, up to SRECORD_FILE_MAX: no
// 68HC11 S-record file comes near it; it bounds what a wrong file name (a
// disk image, a log) makes us read into memory.
enum READ_RESULT { READ_OK, READ_FAILED, READ_TOO_LONG };
constexpr std::size_t SRECORD_FILE_MAX = 16u << 20;
READ_RESULT read_whole(FILE* f, std::vector<byte>* text);

// Reads an open file whole from its start into `out` and checks it. On a
// fault writes "\r\n Error in file NAME line N: REASON" into the current
// window and returns 0.
byte read_srecord_file(FILE* f, const char* name, SRECORD_ROLE role, SRECORD_FILE* out);

// The EEPROM the boot program programs, when its header says VK-EEPROM:
// true with *first and *last set.
bool eeprom_programmed_by_boot_program(word* first, word* last);
