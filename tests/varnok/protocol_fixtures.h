// S-record texts for the protocol tests and the load benchmark.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace fixtures {

// The three-line user file whose load image is 01 00 04 01 00 AB 12.
inline const std::string worked_example = "S00600004844521B\nS1050100AB123C\nS9030100FB\n";

// One record line with its byte count and checksum, ending in LF.
inline std::string record(char type, word address, const std::vector<byte>& data) {
    std::vector<byte> bytes{static_cast<byte>(data.size() + 3), static_cast<byte>(address >> 8),
                            static_cast<byte>(address)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = "S";
    line += type;
    char pair[3];
    for (byte b : bytes) {
        sum += b;
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
    return line + pair + "\n";
}

inline std::string s1(word address, const std::vector<byte>& data) { return record('1', address, data); }
inline std::string s9(word entry) { return record('9', entry, {}); }

// Data byte i of the test programs: varied, so a shifted or dropped byte shows.
inline byte program_byte(std::size_t i) { return static_cast<byte>(i * 37 + 11); }

inline std::vector<byte> program(std::size_t bytes) {
    std::vector<byte> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = program_byte(i);
    return v;
}

// A header, `bytes` data bytes from `origin` in S1 records of up to 32
// bytes, and an S9 naming `entry`.
inline std::string srecord_file(std::size_t bytes, word origin = 0x0000, word entry = 0x0000) {
    std::vector<byte> all = program(bytes);
    std::string text = "S00600004844521B\n";
    for (std::size_t at = 0; at < bytes; at += 32) {
        std::size_t n = bytes - at < 32 ? bytes - at : 32;
        text += s1(static_cast<word>(origin + at), std::vector<byte>(all.begin() + at, all.begin() + at + n));
    }
    return text + s9(entry);
}

inline std::string boot_file(std::size_t bytes) { return srecord_file(bytes); }

}  // namespace fixtures
