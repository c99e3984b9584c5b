// The bare client of bare_client.h through both loads on a serial device,
// for the latency benchmark: it replays bytes varnok put on the line.
//
//   bare_load DEVICE BOOT_BAUD BOOT_BYTES USER_BAUD USER_BYTES
//
// BOOT_BYTES and USER_BYTES are files of the raw bytes of each load (the
// user load's closing 0x00 included). It waits for the reset target's first
// byte, sends 0xFF and the boot bytes at BOOT_BAUD, then the user bytes at
// USER_BAUD, each echo checked one byte behind, and takes the two bytes of
// the entry address. Exit status 0 when all of that came back right.
#include "bare_client.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> bytes_of(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int fail(const char* what) {
    std::fprintf(stderr, "bare_load: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    if (argc != 6) {
        std::fprintf(stderr, "usage: bare_load DEVICE BOOT_BAUD BOOT_BYTES USER_BAUD USER_BYTES\n");
        return 2;
    }
    unsigned boot_baud = static_cast<unsigned>(std::atoi(argv[2]));
    unsigned user_baud = static_cast<unsigned>(std::atoi(argv[4]));
    std::vector<std::uint8_t> boot = bytes_of(argv[3]), user = bytes_of(argv[5]);
    if (boot.empty() || user.empty()) return fail("no bytes to load");
    bare::Client client(argv[1]);
    if (!client.ok()) return fail("cannot open the device");
    client.set_baud(boot_baud);
    if (!client.start_boot(10s)) return fail("no byte from the reset target");
    if (!client.load(boot)) return fail("bootstrap echo wrong or missing");
    client.switch_rate(user_baud);
    if (!client.load(user)) return fail("user load echo wrong or missing");
    std::uint8_t high = 0, low = 0;
    if (!client.take(high, 1s) || !client.take(low, 1s)) return fail("no entry address");
    std::printf("entry %02X%02X\n", high, low);
    return 0;
}
