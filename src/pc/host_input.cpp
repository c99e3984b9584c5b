// Keys from a byte stream (stdin that is not a terminal, or a terminal used
// without the screen): every byte is one key.
#include "pc/keyboard.h"

#include <unistd.h>

#include <cerrno>

namespace pc::keyboard {

void attach_byte_stream(int fd) {
    attach(fd, [fd] {
        unsigned char bytes[256];
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        for (ssize_t i = 0; i < n; ++i)
            if (std::uint16_t code = translate(Input::Byte, bytes[i], true)) push(code);
        return n > 0;
    });
}

}  // namespace pc::keyboard
