#include "pc/host_serial.h"

#include "pc/line_rate.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <utility>

// Linux serial driver settings (low latency, "is there a UART"); other
// systems go without.
#if __has_include(<linux/serial.h>)
#include <linux/serial.h>
#define VARNOK_HAVE_SERIAL_STRUCT 1
#else
#define VARNOK_HAVE_SERIAL_STRUCT 0
#endif

namespace pc {
namespace {

struct Speed {
    unsigned baud;
    speed_t code;
};

// The termios speeds a divisor of the PC's 115200 Hz clock can land on.
constexpr std::array<Speed, 17> speeds{{
    {50, B50},       {75, B75},       {110, B110},     {134, B134},   {150, B150},   {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};
static_assert(speeds.size() == 17);

speed_t nearest_speed(unsigned baud) {
    const Speed* best = &speeds[0];
    for (const Speed& s : speeds) {
        unsigned d = s.baud > baud ? s.baud - baud : baud - s.baud;
        unsigned bd = best->baud > baud ? best->baud - baud : baud - best->baud;
        if (d < bd) best = &s;
    }
    return best->code;
}

unsigned baud_of(speed_t code) {
    for (const Speed& s : speeds)
        if (s.code == code) return s.baud;
    return 0;
}

const Speed* speed_code(unsigned baud) {
    for (const Speed& s : speeds)
        if (s.baud == baud) return &s;
    return nullptr;
}

// An 8250 that the kernel found behind a legacy port (/dev/ttyS*: major 4,
// minor 64 and up): its clock over 16. USB adapters may fill baud_base too,
// but their drivers report the rate they make.
unsigned legacy_uart_base(int fd) {
#if VARNOK_HAVE_SERIAL_STRUCT
    struct stat st {};
    if (fstat(fd, &st) != 0 || major(st.st_rdev) != 4 || minor(st.st_rdev) < 64) return 0;
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.type == PORT_UNKNOWN || ss.baud_base <= 0) return 0;
    return static_cast<unsigned>(ss.baud_base);
#else
    (void)fd;
    return 0;
#endif
}

constexpr RateDriver host_driver{&set_line_rate, &read_line_rate, &legacy_uart_base};
const RateDriver* rate_driver = &host_driver;

void set_lines(int fd, int lines) {
    int now = 0;
    if (ioctl(fd, TIOCMGET, &now) != 0) return;
    now = (now & ~(TIOCM_DTR | TIOCM_RTS)) | lines;
    ioctl(fd, TIOCMSET, &now);
}
constexpr ModemDriver host_modem_driver{&set_lines};
const ModemDriver* modem_driver = &host_modem_driver;

// What is needed to put a device back from a signal handler.
struct Slot {
    int fd = -1;
    termios saved{};
    unsigned saved_rate = 0;  // when it has no speed code
#if VARNOK_HAVE_SERIAL_STRUCT
    bool serial_changed = false;
    serial_struct serial{};
#endif
};
std::array<Slot, 8> slots;

int take_slot(int fd, const termios& saved) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].fd >= 0) continue;
        slots[i] = Slot{};
        slots[i].fd = fd;
        slots[i].saved = saved;
        return static_cast<int>(i);
    }
    return -1;
}

bool is_console(dev_t device) {
    std::ifstream in("/sys/class/tty/console/active");
    std::string name;
    while (in >> name) {
        struct stat st {};
        if (::stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) return true;
    }
    return false;
}

// /dev/ttyS* (major 4, minor 64 and up) with no UART found by the kernel.
bool legacy_port_without_uart(int fd, dev_t device) {
#if VARNOK_HAVE_SERIAL_STRUCT
    if (major(device) != 4 || minor(device) < 64) return false;
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    return ss.type == PORT_UNKNOWN;
#else
    (void)fd;
    (void)device;
    return false;
#endif
}

OpenFailure open_failure(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return OpenFailure::missing;
    case EACCES:
    case EPERM:
    case EROFS: return OpenFailure::not_permitted;
    case EBUSY: return OpenFailure::busy;
    case EIO: return OpenFailure::no_uart;  // a legacy port without hardware
    default: return OpenFailure::other;
    }
}

HostSerial::Opened refuse(int fd, OpenFailure failure, int error = 0) {
    if (fd >= 0) ::close(fd);
    return {nullptr, failure, error};
}

// Raw bytes, no flow control, modem lines ignored, line errors marked in
// the data (PARMRK), the device's own speed and format kept.
termios raw_mode(const termios& found) {
    termios t = found;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
    t.c_cflag |= found.c_cflag & CMSPAR;
#endif
    t.c_cflag |= (found.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | ISTRIP);
    t.c_iflag |= INPCK | PARMRK;
    // With O_NONBLOCK, VMIN 1 makes "no data" EAGAIN and a hang-up 0/EIO.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

constexpr std::size_t read_chunk = 256;
constexpr std::size_t write_chunk = 256;
constexpr auto read_retry = std::chrono::milliseconds(1);
constexpr std::size_t backlog_limit = 4096;

}  // namespace

void use_rate_driver(const RateDriver* driver) { rate_driver = driver ? driver : &host_driver; }

void use_modem_driver(const ModemDriver* driver) { modem_driver = driver ? driver : &host_modem_driver; }

unsigned rate_made(unsigned asked, unsigned reported, unsigned uart_base) {
    if (uart_base && asked) {
        unsigned divisor = std::max(1u, (uart_base + asked / 2) / asked);
        return uart_base / divisor;
    }
    return reported ? reported : asked;
}

HostSerial::Opened HostSerial::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(-1, open_failure(errno), errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) return refuse(fd, OpenFailure::not_a_terminal);
    if (is_console(st.st_rdev)) return refuse(fd, OpenFailure::console);
    if (legacy_port_without_uart(fd, st.st_rdev)) return refuse(fd, OpenFailure::no_uart);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(fd, OpenFailure::busy, errno);
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return refuse(fd, OpenFailure::not_a_terminal, errno);
    std::unique_ptr<HostSerial> device(new HostSerial(fd, path, saved));
    if (!device->configure()) {
        int error = errno;
        device->restore();
        return {nullptr, OpenFailure::other, error};
    }
    return {std::move(device), OpenFailure::none, 0};
}

HostSerial::HostSerial(int fd, std::string path, const termios& saved)
    : fd_(fd), path_(std::move(path)), saved_(saved), current_(saved), driver_(rate_driver),
      modem_driver_(modem_driver) {
    async_slot_ = take_slot(fd, saved);
}

HostSerial::~HostSerial() { restore(); }

bool HostSerial::configure() {
    ioctl(fd_, TIOCEXCL);
    saved_rate_ = read_line_rate(fd_);
    if (async_slot_ >= 0 && !has_speed_code(saved_rate_)) slots[async_slot_].saved_rate = saved_rate_;
    current_ = raw_mode(saved_);
    if (tcsetattr(fd_, TCSANOW, &current_) != 0) return false;
    learn_rate(saved_rate_);
#if VARNOK_HAVE_SERIAL_STRUCT
    // The echo check reads an answer after every byte: a USB adapter's
    // default latency timer would multiply every load's time.
    serial_struct ss{};
    if (async_slot_ >= 0 && ioctl(fd_, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        slots[async_slot_].serial = ss;
        ss.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd_, TIOCSSERIAL, &ss) == 0) slots[async_slot_].serial_changed = true;
    }
#endif
    return true;
}

void HostSerial::restore() {
    if (restored_) return;
    restored_ = true;
#if VARNOK_HAVE_SERIAL_STRUCT
    if (async_slot_ >= 0 && slots[async_slot_].serial_changed) ioctl(fd_, TIOCSSERIAL, &slots[async_slot_].serial);
#endif
    tcsetattr(fd_, TCSANOW, &saved_);
    // termios carries no rate without a speed code: that one goes back
    // through termios2.
    if (saved_rate_ && !has_speed_code(saved_rate_)) driver_->set(fd_, saved_rate_);
    ioctl(fd_, TIOCNXCL);
    if (async_slot_ >= 0) slots[async_slot_].fd = -1;
    ::close(fd_);  // also drops the flock
}

void HostSerial::restore_all_async() {
    for (Slot& s : slots) {
        if (s.fd < 0) continue;
#if VARNOK_HAVE_SERIAL_STRUCT
        if (s.serial_changed) ioctl(s.fd, TIOCSSERIAL, &s.serial);
#endif
        tcsetattr(s.fd, TCSANOW, &s.saved);
        if (s.saved_rate) set_line_rate(s.fd, s.saved_rate);
        ioctl(s.fd, TIOCNXCL);
        s.fd = -1;
    }
}

// ---- the registers the UART starts with ------------------------------------------

std::uint16_t HostSerial::initial_divisor() const {
    unsigned baud = saved_rate_;
    // A speed of 0 means "hang up"; never hand that on as a divisor.
    if (baud == 0) return 12;
    unsigned d = (115200 + baud / 2) / baud;
    return static_cast<std::uint16_t>(std::clamp(d, 1u, 65535u));
}

std::uint8_t HostSerial::initial_lcr() const {
    std::uint8_t lcr = 0;
    switch (saved_.c_cflag & CSIZE) {
    case CS5: lcr = 0; break;
    case CS6: lcr = 1; break;
    case CS7: lcr = 2; break;
    default: lcr = 3; break;
    }
    if (saved_.c_cflag & CSTOPB) lcr |= 0x04;
    if (saved_.c_cflag & PARENB) {
        lcr |= 0x08;
        if (!(saved_.c_cflag & PARODD)) lcr |= 0x10;
#ifdef CMSPAR
        if (saved_.c_cflag & CMSPAR) lcr = static_cast<std::uint8_t>(lcr ^ 0x10) | 0x20;  // mark = odd + stick
#endif
    }
    return lcr;
}

std::uint8_t HostSerial::initial_mcr() const {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) return 0;  // a pseudo-terminal has none
    std::uint8_t mcr = 0;
    if (lines & TIOCM_DTR) mcr |= 0x01;
    if (lines & TIOCM_RTS) mcr |= 0x02;
    return mcr;
}

// ---- the line ----------------------------------------------------------------------

void HostSerial::fail() {
    failed_ = true;
    raw_.clear();
    backlog_.clear();
}

// The errors a device gives once it is no longer there: the other side of
// a pseudo-terminal closed, a USB adapter unplugged (EIO, then ENXIO or
// ENODEV on every call), a modem line's hang-up (EPIPE on write).
void HostSerial::note_hang_up(int error) {
    if (error == EIO || error == ENXIO || error == ENODEV || error == EPIPE) gone_ = true;
}

int HostSerial::fd() const { return failed_ || restored_ ? -1 : fd_; }

// Every port access is a service point, several for each byte a loader
// sends; a read() at each would nearly always fail with EAGAIN. So after a
// read that left nothing behind, the next waits for the service loop's
// poll() to see input (or a hang-up) on the descriptor, or, for a program
// that looks without waiting, for a retry interval to pass.
void HostSerial::fill() {
    if (failed_ || restored_) return;
    auto now = std::chrono::steady_clock::now();
    if (!may_have_input_ && now < retry_read_) return;
    std::uint8_t buf[read_chunk];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    // A terminal's read hands over all it has, up to the size asked for.
    bool drained = (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) ||
                   (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    may_have_input_ = !drained;
    if (drained) retry_read_ = now + read_retry;
    if (n > 0) {
        raw_.insert(raw_.end(), buf, buf + n);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // 0 or EIO: hung up (a pseudo-terminal's other side closed, an adapter
    // unplugged). POLLHUP stays set from now on, so stop watching the fd.
    note_hang_up(n == 0 ? EIO : errno);
    fail();
}

// PARMRK marks: FF FF is a data byte FF; FF 00 00 a break; FF 00 x a byte x
// received with a parity or framing error.
bool marked_item_ready(const std::deque<std::uint8_t>& raw) {
    if (raw.empty()) return false;
    if (raw[0] != 0xFF) return true;
    if (raw.size() < 2) return false;
    if (raw[1] != 0x00) return true;
    return raw.size() >= 3;
}

Received take_marked_item(std::deque<std::uint8_t>& raw, bool parity_enabled) {
    std::uint8_t first = raw.front();
    raw.pop_front();
    if (first != 0xFF) return {first, 0};
    std::uint8_t second = raw.front();
    if (second != 0x00) {
        if (second == 0xFF) raw.pop_front();
        return {0xFF, 0};  // FF FF, or an FF the driver did not double
    }
    raw.pop_front();
    std::uint8_t data = raw.front();
    raw.pop_front();
    if (data == 0x00) return {0x00, lsr_bits::break_interrupt};
    return {data, parity_enabled ? lsr_bits::parity : lsr_bits::framing};
}

bool HostSerial::holding() const { return marked_item_ready(raw_); }

std::optional<Received> HostSerial::receive() {
    if (!holding()) fill();
    if (!holding()) return std::nullopt;
    return take_marked_item(raw_, current_.c_cflag & PARENB);
}

// What the device takes of the backlog, in as few writes as it takes it:
// a FIFO's worth handed over at once is one write.
void HostSerial::flush_backlog() {
    while (!backlog_.empty() && !failed_) {
        std::uint8_t chunk[write_chunk];
        std::size_t count = std::min(backlog_.size(), sizeof chunk);
        std::copy_n(backlog_.begin(), count, chunk);
        ssize_t n = ::write(fd_, chunk, count);
        if (n > 0) {
            backlog_.erase(backlog_.begin(), backlog_.begin() + n);
            if (static_cast<std::size_t>(n) < count) return;  // the device's buffer is full
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        note_hang_up(errno);
        fail();  // EIO, hang-up: the rest goes nowhere
    }
}

// Past the limit the oldest output goes: a device that never drains does
// not grow the backlog without end.
void HostSerial::queue_output(std::uint8_t byte) {
    if (backlog_.size() >= backlog_limit) backlog_.pop_front();
    backlog_.push_back(byte);
}

void HostSerial::send(std::uint8_t byte) { send_all(&byte, 1); }

void HostSerial::send_all(const std::uint8_t* bytes, std::size_t count) {
    if (failed_ || restored_) return;
    for (std::size_t i = 0; i < count; ++i) queue_output(bytes[i]);
    flush_backlog();
}

bool HostSerial::sending() {
    if (failed_ || restored_) return false;
    flush_backlog();
    if (!backlog_.empty()) return true;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    return queued > 0;
}

void HostSerial::set_format(const LineFormat& f) {
    if (failed_ || restored_) return;
    termios t = current_;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[std::clamp(f.data_bits, 5, 8) - 5];
    if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
    switch (f.parity) {
    case Parity::none: break;
    case Parity::even: t.c_cflag |= PARENB; break;
    case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
#ifdef CMSPAR
    case Parity::mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
#else
    case Parity::mark:
    case Parity::space: t.c_cflag |= PARENB; break;
#endif
    }
    const Speed* code = speed_code(f.baud);
    if (code) {
        cfsetospeed(&t, code->code);
        cfsetispeed(&t, code->code);
    }
    if (!same_termios(t, current_)) {
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return;
        current_ = t;
    }
    if (f.baud == asked_) return;
    if (code || set_rate(t, f.baud)) learn_rate(f.baud);
}

// A rate without a speed code. Where termios2 is not to be had, the
// nearest rate with a code, as termios alone would give.
bool HostSerial::set_rate(termios& t, unsigned baud) {
    if (driver_->set(fd_, baud)) {
        tcgetattr(fd_, &current_);
        return true;
    }
    speed_t near = nearest_speed(baud);
    cfsetospeed(&t, near);
    cfsetispeed(&t, near);
    if (tcsetattr(fd_, TCSANOW, &t) == 0) current_ = t;
    learn_rate(baud_of(near));
    return false;
}

void HostSerial::learn_rate(unsigned asked) {
    asked_ = asked;
    rate_ = rate_made(asked, driver_->reported(fd_), driver_->uart_base(fd_));
}

void HostSerial::set_modem_lines(bool dtr, bool rts) {
    if (failed_ || restored_) return;
    // Both in one request: a line wired to RESET and one to the mode pins
    // must change together.
    modem_driver_->set(fd_, (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0));
}

std::uint8_t HostSerial::modem_status() {
    int lines = 0;
    // Without modem lines (a pseudo-terminal, a failed device) the line
    // looks like a connected three-wire cable: CTS, DSR and DCD on.
    if (failed_ || restored_ || ioctl(fd_, TIOCMGET, &lines) != 0) return msr_bits::cts | msr_bits::dsr | msr_bits::dcd;
    std::uint8_t msr = 0;
    if (lines & TIOCM_CTS) msr |= msr_bits::cts;
    if (lines & TIOCM_DSR) msr |= msr_bits::dsr;
    if (lines & TIOCM_RNG) msr |= msr_bits::ri;
    if (lines & TIOCM_CAR) msr |= msr_bits::dcd;
    return msr;
}

void HostSerial::set_break(bool on) {
    if (failed_ || restored_) return;
    ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

// ---- refusals --------------------------------------------------------------------

namespace {

// The serial devices that do exist: stable names first, then the raw ones.
std::string existing_serial_devices() {
    std::string list;
    for (const char* pattern : {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*"}) {
        glob_t g{};
        if (glob(pattern, 0, nullptr, &g) == 0) {
            for (std::size_t i = 0; i < g.gl_pathc; ++i) {
                if (!list.empty()) list += ", ";
                list += g.gl_pathv[i];
            }
        }
        globfree(&g);
    }
    return list;
}

}  // namespace

std::string describe(OpenFailure failure, int error) {
    switch (failure) {
    case OpenFailure::none: return "";
    case OpenFailure::missing: {
        std::string found = existing_serial_devices();
        if (found.empty()) return "no such device, and no serial devices found (/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*)";
        return "no such device; serial devices here: " + found;
    }
    case OpenFailure::not_a_terminal: return "not a serial device (not a terminal)";
    case OpenFailure::no_uart: return "the kernel found no UART behind this port";
    case OpenFailure::console: return "this is the system console, not a free serial port";
    case OpenFailure::busy: return "busy: another program holds it; close that program first";
    case OpenFailure::not_permitted:
        return "permission denied; add your user to the dialout group (usermod -aG dialout $USER) and log in again";
    case OpenFailure::other: return std::string("cannot be used: ") + std::strerror(error);
    }
    return "";
}

}  // namespace pc
