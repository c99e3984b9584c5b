// The boot loader of special bootstrap mode, written natively (it drives the
// SCI model through its registers, as the chip's own loader does, while the
// CPU waits): port D in wired-OR mode, transmitter and receiver on, a break
// on the line, the SCI at E/256; the first character chooses the rate ($FF
// keeps E/256, anything else but $00 selects E/1664, as a $FF sent at a
// quarter of the rate arrives) or, as $00 or a break, jumps to the start of
// the EEPROM ($B600; $F800 on the 811E2, Board::eeprom_entry). The bytes
// that follow go into RAM from $0000, each echoed as soon as it is stored,
// written to SCDR without waiting for TDRE (with one echo shifting out and
// one waiting, a third overwrites the waiting one), until the RAM is full
// (256 bytes on the A series and the 811E2) or, on the E9, 512 bytes or a
// wait that runs out; then the program starts at $0000. The E9's wait is a
// delay loop counted from one character taken to the next RDRF (AN1060:
// 539 turns of a 19-cycle loop, 10,241 E cycles, four character times at
// E/256; reloaded for the new character time at E/1664), so a character
// must have come in whole, not merely begun, before it runs out: behind one
// character that leaves three character times of idle line. The wait starts
// at the rate-setting first character: a $FF and then silence starts $0000
// with nothing loaded. Before that first character the PC may pause as long
// as it likes.
#pragma once

#include "clock.h"

#include <cstdint>

namespace hc11 {

class Board;

inline constexpr std::uint8_t kBootBaudFast = 0x22;  // prescaler 4, divider 4: E/256
inline constexpr std::uint8_t kBootBaudSlow = 0x33;  // prescaler 13, divider 8: E/1664

class BootLoader {
public:
    explicit BootLoader(Board& board) : board_(board) {}

    void start(Cycles now);
    void stop() { state_ = State::off; }
    bool active() const { return state_ != State::off; }
    // Does whatever the loader can do at `now`.
    void service(Cycles now);
    Cycles next_event() const;
    int bytes() const { return count_; }

private:
    enum class State { off, first, loading };
    void receive(std::uint8_t value, Cycles now);
    void finish(std::uint16_t pc, const char* how, Cycles now);
    int capacity() const;
    // The E9 ends the load when no character comes in within its wait after
    // the last one taken.
    bool idle_watch() const;
    Cycles idle_deadline() const;

    Board& board_;
    State state_ = State::off;
    int count_ = 0;
    Cycles last_byte_ = 0;
    Cycles max_gap_ = 0;
    const char* ending_ = nullptr;  // set when the load is over, once the last echo is out
};

}  // namespace hc11
