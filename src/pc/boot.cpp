#include "pc/clock.h"
#include "pc/conio.h"
#include "pc/keyboard.h"
#include "pc/machine_internal.h"
#include "pc/memory.h"
#include "pc/terminal.h"
#include "pc/vectors.h"
#include "pc/video.h"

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
