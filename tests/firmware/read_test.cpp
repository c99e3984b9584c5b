// The reading boot program (VK_RD8, VK_READ.INC) on hc11sim, with the PC's
// side played by the test: the request, the answer and its check, a window
// that finds the next whole request after junk, and the way out of
// bootstrap mode for the external bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc_side.h"
#include "sim_session.h"
#include "srec.h"

namespace {

using namespace std::chrono;
using namespace fwtest;

constexpr std::uint8_t kRead = 0x52, kExpanded = 0x58;

std::vector<std::uint8_t> request(std::uint8_t op, std::uint16_t address, std::uint8_t n) {
    std::vector<std::uint8_t> r = {op, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), n};
    r.push_back(static_cast<std::uint8_t>(r[0] + r[1] + r[2] + r[3] + 0x5A));
    return r;
}

// The data of an answer whose check fits; nothing when none came whole or
// the check does not fit.
std::optional<std::vector<std::uint8_t>> answer(SimSession& line, std::uint16_t address, std::uint8_t n,
                                                milliseconds wait = milliseconds(500)) {
    std::uint8_t s1 = 0, s2 = 0;
    auto fold = [&](std::uint8_t b) {
        s1 = static_cast<std::uint8_t>(s1 + b);
        s2 = static_cast<std::uint8_t>(s2 + s1);
    };
    fold(static_cast<std::uint8_t>(address >> 8));
    fold(static_cast<std::uint8_t>(address));
    fold(n);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < (n == 0 ? 256 : n); ++i) {
        auto b = line.receive(wait);
        if (!b) return std::nullopt;
        data.push_back(*b);
        fold(*b);
    }
    auto c1 = line.receive(wait), c2 = line.receive(wait);
    if (!c1 || !c2 || *c1 != s1 || *c2 != s2) return std::nullopt;
    return data;
}

void send_all(SimSession& line, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) line.send_now(b);
}

class Reader : public testing::Test {
protected:
    void SetUp() override {
        line = std::make_unique<SimSession>(HC11SIM, SimOptions{}, 1200);
        boot = s1_bytes(read_srecords(std::string(FW_SOURCE_DIR) + "/VK_RD8.S19"));
        const BootResult b = bootstrap_load(*line, boot, 0x30);
        ASSERT_EQ(b.error, "") << line->log();
        std::this_thread::sleep_for(milliseconds(5));
        line->set_rate(9600);
    }
    std::unique_ptr<SimSession> line;
    std::vector<std::uint8_t> boot;
};

TEST_F(Reader, AnswersARequestWithItsBytesAndItsCheck) {
    send_all(*line, request(kRead, 0x0000, 0));
    auto ram = answer(*line, 0x0000, 0);
    ASSERT_TRUE(ram) << line->log();
    // The start of RAM is the reader itself, as the boot loader stored it.
    EXPECT_EQ(std::vector<std::uint8_t>(ram->begin(), ram->begin() + 0xB0),
              std::vector<std::uint8_t>(boot.begin(), boot.begin() + 0xB0));
    EXPECT_EQ((*ram)[0xC8], 0x30) << "the rate byte behind the code";
    EXPECT_EQ((*ram)[0xFF], 0x01) << "the boot loader's fill";
}

TEST_F(Reader, FindsTheNextWholeRequestAfterJunkAndIgnoresABadCheck) {
    std::vector<std::uint8_t> bad = request(kRead, 0xB600, 16);
    bad[4] ^= 0x01;
    send_all(*line, bad);
    EXPECT_FALSE(line->receive(milliseconds(100))) << "a request whose check does not fit gets no answer";
    send_all(*line, {0x52, 0x10, 0xFF});  // the rest of a request lost on its way
    send_all(*line, request(kRead, 0x103F, 1));
    auto config = answer(*line, 0x103F, 1);
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)[0], 0x0D);
}

TEST_F(Reader, LeavesBootstrapModeOnlyForX) {
    // The boot ROM's reset vector at $BFFE while in bootstrap mode, the
    // external RAM's cells there after X.
    send_all(*line, request(kRead, 0xBFFE, 2));
    auto rom = answer(*line, 0xBFFE, 2);
    ASSERT_TRUE(rom);
    EXPECT_EQ(*rom, (std::vector<std::uint8_t>{0xBF, 0x40}));
    send_all(*line, request(kExpanded, 0xBFFE, 2));
    auto ram = answer(*line, 0xBFFE, 2);
    ASSERT_TRUE(ram);
    EXPECT_EQ(*ram, (std::vector<std::uint8_t>{0x00, 0x00}));
    send_all(*line, request(kRead, 0x103C, 1));
    auto hprio = answer(*line, 0x103C, 1);
    ASSERT_TRUE(hprio);
    EXPECT_EQ((*hprio)[0] & 0xE0, 0x20) << "normal expanded: MDA, no SMOD, no RBOOT";
}

}  // namespace
