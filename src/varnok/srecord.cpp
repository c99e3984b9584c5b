// The S-record reader: pure code, no platform calls, so it can be tested and
// fuzzed on any buffer.
#include "varnok/srecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

constexpr byte DOS_EOF = 0x1A;

// One line of the file, its end of line and trailing white space removed.
struct LINE {
    const byte* begin;
    const byte* end;
};

int hex_value(byte c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank(byte c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

__attribute__((format(printf, 1, 2))) std::string text_of(const char* format, ...) {
    char buf[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Takes the next line from [*pos, end); a line ends at LF, CR or CR LF.
LINE next_line(const byte** pos, const byte* end) {
    const byte* b = *pos;
    const byte* e = b;
    while (e < end && *e != '\n' && *e != '\r') ++e;
    const byte* after = e;
    if (after < end && *after == '\r') ++after;
    if (after < end && *after == '\n') ++after;
    *pos = after;
    while (e > b && is_blank(e[-1])) --e;
    return {b, e};
}

// A record's fields once its characters have been checked.
struct RECORD {
    char type = 0;
    std::vector<byte> bytes;  // count byte excluded: address, data, checksum
};

std::string check_type(const LINE& l) {
    if (l.begin[0] != 'S') return "record does not start with S";
    if (l.end - l.begin < 2) return "record type missing";
    byte t = l.begin[1];
    switch (t) {
    case '0': case '1': case '5': case '6': case '9': return "";
    case '2': case '3': case '7': case '8':
        return text_of("S%c record: address beyond 16 bits", static_cast<char>(t));
    default:
        if (t > ' ' && t < 0x7F) return text_of("unknown record type S%c", static_cast<char>(t));
        return "unknown record type";
    }
}

// The hex pairs after the type digit: count, address, data, checksum.
std::string read_pairs(const LINE& l, std::vector<byte>* pairs) {
    const byte* p = l.begin + 2;
    for (const byte* q = p; q < l.end; ++q)
        if (hex_value(*q) < 0)
            return text_of("character %u is not a hex digit", static_cast<unsigned>(q - l.begin) + 1);
    std::size_t digits = static_cast<std::size_t>(l.end - p);
    if (digits == 0) return "byte count missing";
    if (digits % 2) return "odd number of hex digits";
    for (; p < l.end; p += 2) pairs->push_back(static_cast<byte>(hex_value(p[0]) * 16 + hex_value(p[1])));
    return "";
}

std::string check_pairs(char type, const std::vector<byte>& pairs) {
    unsigned count = pairs[0];
    unsigned follow = static_cast<unsigned>(pairs.size() - 1);
    if (count != follow) return text_of("byte count %02X, but %u bytes follow", count, follow);
    unsigned least = type == '6' ? 4 : 3;  // address (S6: 24-bit count) and checksum
    if (count < least) return text_of("byte count %02X too small", count);
    if (type == '9' && count != 3) return "end record S9 carries data";
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) sum += pairs[i];
    unsigned want = ~sum & 0xFF;
    if (pairs.back() != want) return text_of("checksum %02X, should be %02X", pairs.back(), want);
    return "";
}

std::string parse_record(const LINE& l, RECORD* r) {
    std::string why = check_type(l);
    if (!why.empty()) return why;
    std::vector<byte> pairs;
    why = read_pairs(l, &pairs);
    if (!why.empty()) return why;
    r->type = static_cast<char>(l.begin[1]);
    why = check_pairs(r->type, pairs);
    if (!why.empty()) return why;
    r->bytes.assign(pairs.begin() + 1, pairs.end());
    return "";
}

int refuse(SRECORD_FILE* file, unsigned line, std::string why) {
    file->error_line = line;
    file->error = std::move(why);
    return 0;
}

word address_of(const RECORD& r) { return static_cast<word>(r.bytes[0] << 8 | r.bytes[1]); }

// Takes one checked record into the file. 0 when a boot file gets too big.
int take_record(const RECORD& r, unsigned line, SRECORD_ROLE role, SRECORD_FILE* file) {
    if (r.type == '9') {
        file->has_end = true;
        file->entry = address_of(r);
        return 1;
    }
    if (r.type == '0' && !file->has_header) {
        file->header.assign(r.bytes.begin() + 2, r.bytes.end() - 1);
        file->has_header = true;
    }
    if (r.type != '1') return 1;  // S0 header, S5/S6 record counts
    SRECORD s{address_of(r), std::vector<byte>(r.bytes.begin() + 2, r.bytes.end() - 1), line};
    file->records.push_back(std::move(s));
    if (role == SRECORD_BOOT && srecord_data_bytes(file) > SRECORD_BOOT_MAX)
        return refuse(file, line, text_of("more than %zu data bytes", SRECORD_BOOT_MAX));
    return 1;
}

// Limits of each role, once the whole text is read.
int check_role(SRECORD_FILE* file, SRECORD_ROLE role, unsigned last_line) {
    if (role == SRECORD_BOOT && srecord_data_bytes(file) == 0)
        return refuse(file, last_line, "no S1 data bytes");
    if (role == SRECORD_USER && !file->has_end)
        return refuse(file, last_line, "file ends without the S9 end record");
    return 1;
}

// True when the record's data reaches into first..last; data that runs
// past $FFFF goes on at $0000, as the boot program's pointer does.
bool touches(const SRECORD& r, unsigned first, unsigned last) {
    if (r.data.empty()) return false;
    unsigned begin = r.address;
    unsigned end = begin + static_cast<unsigned>(r.data.size()) - 1;
    if (begin <= last && first <= end) return true;
    return end > 0xFFFF && first <= end - 0x10000;
}

}  // namespace

int srecord_check_room(SRECORD_FILE* file, std::size_t boot_bytes) {
    unsigned boot_last = static_cast<unsigned>(boot_bytes);
    for (const SRECORD& r : file->records) {
        if (touches(r, 0, boot_last))
            return refuse(file, r.line, text_of("overlaps boot program $0000-$%04X", boot_last));
        if (touches(r, SRECORD_REGS_FIRST, SRECORD_REGS_LAST))
            return refuse(file, r.line, text_of("overlaps register block $%04X-$%04X",
                                                unsigned{SRECORD_REGS_FIRST}, unsigned{SRECORD_REGS_LAST}));
    }
    return 1;
}

int srecord_check_inside(SRECORD_FILE* file, word first, word last, std::size_t boot_bytes) {
    unsigned ram_first = static_cast<unsigned>(boot_bytes) + 1;
    for (const SRECORD& r : file->records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            word at = static_cast<word>(r.address + i);  // the boot program's pointer wraps
            bool eeprom = at >= first && at <= last;
            bool ram = at >= ram_first && at <= SRECORD_RAM_LAST;
            if (!eeprom && !ram) return refuse(file, r.line, text_of("$%04X is not EEPROM or free RAM", unsigned{at}));
        }
    return 1;
}

namespace {

// The records of `file` joined where one goes on where the one before ends.
std::vector<SRECORD> joined_runs(const SRECORD_FILE* file) {
    std::vector<SRECORD> runs;
    for (const SRECORD& r : file->records) {
        if (r.data.empty()) continue;
        if (!runs.empty()) {
            SRECORD& last = runs.back();
            if (static_cast<unsigned>(last.address) + last.data.size() == r.address) {
                last.data.insert(last.data.end(), r.data.begin(), r.data.end());
                continue;
            }
        }
        runs.push_back(r);
    }
    return runs;
}

// How many bytes of a run at `address` with `left` to go make its next
// record: up to the next row's start, whole rows, or the tail.
std::size_t piece_at(word address, std::size_t left, word row) {
    std::size_t into_row = address & (row - 1);
    if (into_row != 0) return std::min(left, row - into_row);
    std::size_t most_rows = SRECORD_DATA_MAX / row * row;
    if (left >= row) return std::min(left / row * row, most_rows);
    return left;
}

}  // namespace

void srecord_cut_at_rows(SRECORD_FILE* file, word row) {
    std::vector<SRECORD> cut;
    for (const SRECORD& run : joined_runs(file))
        for (std::size_t at = 0; at < run.data.size();) {
            word address = static_cast<word>(run.address + at);
            std::size_t n = piece_at(address, run.data.size() - at, row);
            auto from = run.data.begin() + static_cast<std::ptrdiff_t>(at);
            cut.push_back(SRECORD{address, std::vector<byte>(from, from + static_cast<std::ptrdiff_t>(n)), run.line});
            at += n;
        }
    file->records = std::move(cut);
}

namespace {

// What follows `text` in the S0 header's data; false without `text`.
bool header_after(const SRECORD_FILE* file, const char* text, std::string_view* rest) {
    std::string_view header(reinterpret_cast<const char*>(file->header.data()), file->header.size());
    std::size_t at = header.find(text);
    if (at == std::string_view::npos) return false;
    *rest = header.substr(at + std::string_view(text).size());
    return true;
}

}  // namespace

namespace {

// The value of a marker behind it in the header: from its ':' up to a
// space, a NUL or the end; false when there is no ':' or nothing behind it.
bool marker_value(std::string_view rest, std::string_view* value) {
    if (rest.empty() || rest[0] != ':') return false;
    *value = rest.substr(1, rest.find_first_of(std::string_view(" \0", 2)) - 1);
    return !value->empty();
}

// Four hex digits, the whole of `text`: the address, or -1.
long four_hex_digits(std::string_view text) {
    if (text.size() != 4) return -1;
    long value = 0;
    for (char c : text) {
        int d = hex_value(static_cast<byte>(c));
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

int srecord_header_value(const SRECORD_FILE* file, const char* text, std::string* value) {
    std::string_view rest, v;
    if (!header_after(file, text, &rest) || !marker_value(rest, &v)) return 0;
    value->assign(v);
    return 1;
}

int srecord_header_count(const SRECORD_FILE* file, const char* text) {
    std::string_view rest, v;
    if (!header_after(file, text, &rest)) return -1;
    if (!marker_value(rest, &v) || v.size() > 3) return 0;
    int count = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + (c - '0');
    }
    return count >= 1 && count <= 255 ? count : 0;
}

int srecord_header_range(const SRECORD_FILE* file, const char* text, word* first, word* last) {
    std::string_view rest, v;
    // "FFFF-LLLL"
    if (!header_after(file, text, &rest) || !marker_value(rest, &v) || v.size() != 9 || v[4] != '-') return 0;
    long from = four_hex_digits(v.substr(0, 4));
    long to = four_hex_digits(v.substr(5));
    if (from < 0 || to < from) return 0;
    *first = static_cast<word>(from);
    *last = static_cast<word>(to);
    return 1;
}

int srecord_image_address(const SRECORD_FILE* file, std::size_t position, word* address) {
    std::size_t at = 2;  // behind the entry
    for (const SRECORD& r : file->records) {
        std::size_t data = at + 3;  // behind the length and the address
        if (position < data) return 0;
        if (position < data + r.data.size()) {
            *address = static_cast<word>(r.address + (position - data));  // the boot program's pointer wraps
            return 1;
        }
        at = data + r.data.size();
    }
    return 0;
}

std::size_t srecord_data_bytes(const SRECORD_FILE* file) {
    std::size_t n = 0;
    for (const SRECORD& r : file->records) n += r.data.size();
    return n;
}

std::size_t srecord_image_size(const SRECORD_FILE* file) {
    std::size_t n = 2;
    for (const SRECORD& r : file->records) n += 3 + r.data.size();
    return n;
}

int srecord_read(const byte* text, std::size_t len, SRECORD_ROLE role, SRECORD_FILE* file) {
    *file = SRECORD_FILE{};
    const byte* pos = text;
    const byte* end = text + len;
    for (const byte* p = text; p < end; ++p)
        if (*p == DOS_EOF) { end = p; break; }
    unsigned line = 0, last = 0;
    while (pos < end && !file->has_end) {
        LINE l = next_line(&pos, end);
        ++line;
        if (l.begin == l.end) continue;
        last = line;
        RECORD r;
        std::string why = parse_record(l, &r);
        if (!why.empty()) return refuse(file, line, std::move(why));
        if (!take_record(r, line, role, file)) return 0;
    }
    if (last == 0) return refuse(file, 1, "file holds no S-records");
    return check_role(file, role, last);
}

namespace {

constexpr std::size_t BOOT_RAM_CELLS = std::size_t{SRECORD_BOOT_RAM_LAST} + 1;

// For each cell of the bootstrap RAM the line of the record that fills it,
// 0 for none.
using BOOT_CELLS = std::vector<unsigned>;

// Takes one record's cells into `cells`; 0 with the error set at the first
// byte outside the RAM or already given.
int place_boot_record(SRECORD_FILE* file, const SRECORD& r, BOOT_CELLS* cells) {
    for (std::size_t i = 0; i < r.data.size(); ++i) {
        unsigned at = r.address + static_cast<unsigned>(i);
        if (at > SRECORD_BOOT_RAM_LAST)
            return refuse(file, r.line, text_of("data at $%04X outside the bootstrap RAM $0000-$%04X", at,
                                                unsigned{SRECORD_BOOT_RAM_LAST}));
        unsigned& owner = (*cells)[at];
        if (owner != 0) return refuse(file, r.line, text_of("data for $%04X given in line %u too", at, owner));
        owner = r.line;
    }
    return 1;
}

BOOT_CELLS boot_cells(const SRECORD_FILE* file) {
    BOOT_CELLS cells(BOOT_RAM_CELLS, 0);
    for (const SRECORD& r : file->records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            unsigned at = r.address + static_cast<unsigned>(i);
            if (at < BOOT_RAM_CELLS) cells[at] = r.line;
        }
    return cells;
}

// The first cell behind the unbroken run of data from the lowest data cell
// on (cell 0 for no data at all): BOOT_RAM_CELLS when that run reaches the
// end of the RAM.
std::size_t rate_cell_of(const BOOT_CELLS& cells) {
    std::size_t at = 0;
    while (at < cells.size() && cells[at] == 0) ++at;
    if (at == cells.size()) return 0;
    while (at < cells.size() && cells[at] != 0) ++at;
    return at;
}

}  // namespace

int srecord_check_boot(SRECORD_FILE* file) {
    BOOT_CELLS cells(BOOT_RAM_CELLS, 0);
    for (const SRECORD& r : file->records)
        if (!place_boot_record(file, r, &cells)) return 0;
    if (rate_cell_of(cells) == BOOT_RAM_CELLS)
        return refuse(file, cells.back(), text_of("no cell left for the rate byte behind $%04X",
                                                  unsigned{SRECORD_BOOT_RAM_LAST}));
    return 1;
}

word srecord_boot_rate_cell(const SRECORD_FILE* file) {
    return static_cast<word>(rate_cell_of(boot_cells(file)));
}

word srecord_boot_last_cell(const SRECORD_FILE* file) {
    BOOT_CELLS cells = boot_cells(file);
    std::size_t last = rate_cell_of(cells);
    for (std::size_t at = last; at < cells.size(); ++at)
        if (cells[at] != 0) last = at;
    return static_cast<word>(last);
}

std::vector<byte> srecord_boot_image(const SRECORD_FILE* file, byte rate) {
    std::size_t rate_cell = srecord_boot_rate_cell(file);
    std::size_t cells = std::size_t{srecord_boot_last_cell(file)} + 1;
    std::vector<byte> image(std::max(SRECORD_BOOT_IMAGE_MIN, cells), SRECORD_BOOT_FILL);
    for (const SRECORD& r : file->records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            std::size_t at = r.address + i;
            if (at < image.size()) image[at] = r.data[i];
        }
    if (rate_cell < image.size()) image[rate_cell] = rate;
    return image;
}
