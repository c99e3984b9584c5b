// One decode table for the whole I/O space. Lookups go through a small
// sorted vector of ranges: only a handful of devices are ever mapped.
#include "pc/ports.h"

#include "pc/events.h"
#include "pc/pc.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pc::ports {
namespace {

struct Range {
    std::uint16_t first;
    std::uint16_t count;
    reader read;
    writer write;
};

std::vector<Range> ranges;

const Range* find(std::uint16_t port) {
    for (const Range& r : ranges)
        if (port >= r.first && port - r.first < r.count) return &r;
    return nullptr;
}

bool overlaps(const Range& r, std::uint16_t first, std::uint16_t count) {
    return first < r.first + r.count && r.first < first + count;
}

}  // namespace

void map(std::uint16_t first, std::uint16_t count, reader read, writer write) {
    std::erase_if(ranges, [&](const Range& r) { return overlaps(r, first, count); });
    ranges.push_back({first, count, std::move(read), std::move(write)});
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
}

void clear() { ranges.clear(); }

std::uint8_t read(std::uint16_t port) {
    const Range* r = find(port);
    if (!r || !r->read) return 0xFF;
    return r->read(static_cast<std::uint16_t>(port - r->first));
}

void write(std::uint16_t port, std::uint8_t value) {
    const Range* r = find(port);
    if (r && r->write) r->write(static_cast<std::uint16_t>(port - r->first), value);
}

}  // namespace pc::ports

// A port read is a service point before the access, so the value read
// reflects everything that has arrived; a write is one after the access, so
// an interrupt it enables (an unmask, an IER bit) is taken at once.
byte inportb(word port) {
    pc::events::service();
    return pc::ports::read(port);
}

void outportb(word port, byte value) {
    pc::ports::write(port, value);
    pc::events::note_activity();
    pc::events::service();
}

word inport(word port) {
    byte low = inportb(port);
    byte high = inportb(static_cast<word>(port + 1));
    return static_cast<word>(low | high << 8);
}

void outport(word port, word value) {
    outportb(port, static_cast<byte>(value));
    outportb(static_cast<word>(port + 1), static_cast<byte>(value >> 8));
}
