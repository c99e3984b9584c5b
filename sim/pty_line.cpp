#include "pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace hc11 {

double termios_speed_to_baud(unsigned speed) {
    struct Row { speed_t code; double baud; };
    static constexpr Row kRows[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134.5},     {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1e6},   {B1152000, 1152000}, {B1500000, 1.5e6},
        {B2000000, 2e6},   {B2500000, 2.5e6}, {B3000000, 3e6},   {B3500000, 3.5e6}, {B4000000, 4e6},
    };
    for (const Row& r : kRows) {
        if (r.code == speed) return r.baud;
    }
    return 0;
}

PtyLine::PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    const char* name = ptsname(master_);
    if (name == nullptr) throw std::runtime_error("pseudo-terminal: no slave name");
    slave_path_ = name;
    // Open and close the slave once: from then on "nobody has it open"
    // shows as a hang-up on the master.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error(std::string("pseudo-terminal slave: ") + std::strerror(errno));
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
}

PtyLine::~PtyLine() {
    if (master_ >= 0) ::close(master_);
}

bool PtyLine::poll_open() {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) >= 0) open_ = !(p.revents & POLLHUP);
    return open_;
}

double PtyLine::baud() const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) return 0;
    return termios_speed_to_baud(static_cast<unsigned>(cfgetospeed(&t)));
}

std::size_t PtyLine::read(std::uint8_t* buffer, std::size_t max) {
    ssize_t n = ::read(master_, buffer, max);
    return n > 0 ? static_cast<std::size_t>(n) : 0;  // EAGAIN, or EIO once the slave is closed
}

std::size_t PtyLine::write(const std::uint8_t* data, std::size_t size) {
    ssize_t n = ::write(master_, data, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace hc11
