#include "eeprom_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace hc11 {
namespace {

constexpr std::size_t kRecordBytes = 32;
constexpr char kDosEof = 0x1A;

std::optional<unsigned> hex_byte(const std::string& s, std::size_t at) {
    if (at + 2 > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
        else return std::nullopt;
    }
    return v;
}

// The bytes of one record behind its type (count, address, data, checksum),
// or an error text.
std::optional<std::vector<std::uint8_t>> record_bytes(const std::string& line, std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 2; at < line.size(); at += 2) {
        std::optional<unsigned> b = hex_byte(line, at);
        if (!b) {
            error = "not a hex digit pair at column " + std::to_string(at + 1);
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*b));
    }
    if (bytes.empty() || bytes[0] + 1u != bytes.size()) {
        error = "the byte count does not match the record";
        return std::nullopt;
    }
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    if ((sum & 0xFF) != 0xFF) {
        error = "bad checksum";
        return std::nullopt;
    }
    return bytes;
}

std::string record(char type, std::uint16_t address, const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(n + 3), static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address)};
    bytes.insert(bytes.end(), data, data + n);
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(~sum));
    std::string out = {'S', type};
    char buf[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out + "\n";
}

}  // namespace

bool load_eeprom_file(const std::string& path, std::uint16_t home, std::vector<std::uint8_t>& cells,
                      std::string& error) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT) return true;  // a new board: erased
        error = std::strerror(errno);
        return false;
    }
    // As varnok's reader: a ^Z (a DOS end of file) ends the text, and the
    // S9 record ends the records; whatever follows either is not read.
    int number = 0;
    bool text_ends = false;
    for (std::string line; !text_ends && std::getline(in, line);) {
        ++number;
        if (const std::size_t eof = line.find(kDosEof); eof != std::string::npos) {
            line.erase(eof);
            text_ends = true;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.size() < 2 || line[0] != 'S') {
            error = where + "not an S-record";
            return false;
        }
        std::optional<std::vector<std::uint8_t>> bytes = record_bytes(line, error);
        if (!bytes) {
            error = where + error;
            return false;
        }
        if (line[1] == '9') break;
        if (line[1] == '0' || line[1] == '5') continue;
        if (line[1] != '1' || bytes->size() < 4) {
            error = where + "only S1 records hold the EEPROM";
            return false;
        }
        const unsigned address = (*bytes)[1] << 8 | (*bytes)[2];
        const std::size_t n = bytes->size() - 4;
        if (address < home || address - home + n > cells.size()) {
            error = where + "data outside the EEPROM";
            return false;
        }
        std::copy_n(bytes->begin() + 3, n, cells.begin() + static_cast<std::ptrdiff_t>(address - home));
    }
    if (in.bad()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool save_eeprom_file(const std::string& path, std::uint16_t home, const std::vector<std::uint8_t>& cells,
                      std::string& error) {
    const std::string header = "hc11sim EEPROM";
    std::string text = record('0', 0, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    for (std::size_t at = 0; at < cells.size(); at += kRecordBytes) {
        text += record('1', static_cast<std::uint16_t>(home + at), cells.data() + at,
                       std::min(kRecordBytes, cells.size() - at));
    }
    text += record('9', 0, nullptr, 0);
    const std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

}  // namespace hc11
