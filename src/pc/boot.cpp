#include "clock.h"
#include "conio.h"
#include "keyboard.h"
#include "machine_internal.h"
#include "memory.h"
#include "terminal.h"
#include "vectors.h"
#include "video.h"

namespace pc::machine {

void reset_devices() {
    pc::memory::reset();
    pc::video::reset();
    pc::vectors::reset();
    pc::conio::reset();
    pc::terminal::reset();
    pc::clock::reset();
    pc::keyboard::reset();
}

}  // namespace pc::machine
