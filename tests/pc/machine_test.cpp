// Memory, vectors and the video BIOS, time and the runtime helpers.
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "pc/testing.h"

#include "host_fd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

class Machine : public ::testing::Test {
protected:
    void SetUp() override { pc::testing::power_on_headless(); }
};

TEST_F(Machine, BiosDataAreaAtBoot) {
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x20);  // 80x25 colour
    EXPECT_EQ(peekb(0x40, 0x49), 3);
    EXPECT_EQ(peek(0x40, 0x4A), 80);
    EXPECT_EQ(peekb(0x40, 0x62), 0);
    EXPECT_EQ(peek(0x40, 0x50), 0);               // cursor home
    EXPECT_EQ(peek(0xB800, 0), 0x0720);           // blank cell
    EXPECT_EQ(peek(0xB800, 3998), 0x0720);
}

TEST_F(Machine, WordsAreLittleEndianAndSegmentsOverlap) {
    poke(0x1234, 0x10, 0xBEEF);
    EXPECT_EQ(peekb(0x1234, 0x10), 0xEF);
    EXPECT_EQ(peekb(0x1234, 0x11), 0xBE);
    EXPECT_EQ(peek(0x1235, 0x00), 0xBEEF);  // 1234:0010 is 1235:0000
    pokeb(0xFFFF, 0x10, 0x5A);              // wraps to address 0 above 1 MiB
    EXPECT_EQ(peekb(0, 0), 0x5A);
}

TEST_F(Machine, VideoWritesMoveTheGenerationOthersDoNot) {
    unsigned long g = pc::memory::video_generation();
    pokeb(0x2000, 0, 1);
    EXPECT_EQ(pc::memory::video_generation(), g);
    pokeb(0xB800, 0, 'x');
    EXPECT_GT(pc::memory::video_generation(), g);
    g = pc::memory::video_generation();
    pokeb(0xB000, 0xFFFF, 1);  // last byte of the video range
    EXPECT_GT(pc::memory::video_generation(), g);
    g = pc::memory::video_generation();
    pokeb(0xC000, 0, 1);
    EXPECT_EQ(pc::memory::video_generation(), g);
}

TEST_F(Machine, ComTableReadsCallTheHookWithThePortNumber) {
    std::vector<int> asked;
    pc::memory::on_com_table_read([&](int com) {
        asked.push_back(com);
        pc::memory::bda_write16(static_cast<std::uint16_t>(2 * com), com == 1 ? 0x2F8 : 0);
    });
    EXPECT_EQ(peek(0x40, 2), 0x2F8);  // the hook fills the entry before the read
    EXPECT_EQ(peek(0x40, 0), 0);
    EXPECT_EQ(peekb(0x40, 6), 0);
    EXPECT_EQ(peek(0x40, 8), 0);  // past the table: no call
    EXPECT_EQ(asked, (std::vector<int>{1, 0, 3}));
    pc::memory::on_com_table_read(nullptr);
}

// ---- vectors and interrupt 10h ----------------------------------------------

int calls = 0;
void counting_handler() { ++calls; }

TEST_F(Machine, VideoBiosCursorFunctions) {
    union REGS r {};
    r.h.ah = 0x01;
    r.x.cx = 0x0507;
    int86(0x10, &r, &r);
    r = {};
    r.h.ah = 0x02;  // set cursor position, page 0
    r.h.dh = 4;
    r.h.dl = 9;
    int86(0x10, &r, &r);
    EXPECT_EQ(wherex(), 10);
    EXPECT_EQ(wherey(), 5);
    r = {};
    r.h.ah = 0x03;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.x.cx, 0x0507);
    EXPECT_EQ(r.h.dh, 4);
    EXPECT_EQ(r.h.dl, 9);
    EXPECT_EQ(peek(0x40, 0x60), 0x0507);

    struct REGPACK p {};
    p.r_ax = 0x0B00;
    p.r_bx = 0x0004;  // border colour red
    intr(0x10, &p);
    p = {};
    p.r_ax = 0x0300;
    intr(0x10, &p);
    EXPECT_EQ(p.r_cx, 0x0507);
}

TEST_F(Machine, ReplacedVideoVectorRunsHandlerAndLeavesRegisters) {
    interrupt_handler bios = getvect(0x10);
    ASSERT_NE(bios, nullptr);
    calls = 0;
    setvect(0x10, counting_handler);
    EXPECT_EQ(getvect(0x10), &counting_handler);
    union REGS in {}, out {};
    in.h.ah = 0x03;
    in.x.cx = 0x1234;
    in.x.dx = 0x5678;
    int86(0x10, &in, &out);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.x.cx, 0x1234);
    EXPECT_EQ(out.x.dx, 0x5678);
    // The console runtime's own BIOS requests also do nothing now.
    gotoxy(20, 10);
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(calls, 2);
    cputs("ok");  // direct video output still appears
    EXPECT_EQ(pc::testing::cell_char(1, 1), 'o');
    setvect(0x10, bios);
    gotoxy(20, 10);
    EXPECT_EQ(wherex(), 20);
}

TEST_F(Machine, OtherVectorsStartHarmless) {
    interrupt_handler h = getvect(0x0C);
    ASSERT_NE(h, nullptr);
    h();  // an unused vector returns at once
    calls = 0;
    setvect(0x0C, counting_handler);
    union REGS r {};
    int86(0x0C, &r, &r);
    EXPECT_EQ(calls, 1);
    pc::testing::power_on_headless();
    EXPECT_NE(getvect(0x0C), &counting_handler);  // power-on resets the table
}

// ---- time, speaker, helpers ---------------------------------------------------

TEST_F(Machine, DelayAndSleepWaitTheirTime) {
    auto start = std::chrono::steady_clock::now();
    delay(30);
    auto after_delay = std::chrono::steady_clock::now();
    EXPECT_GE(after_delay - start, std::chrono::milliseconds(30));
    EXPECT_LT(after_delay - start, std::chrono::milliseconds(200));
    delay(0);
    EXPECT_EQ(sleep(1), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - after_delay, std::chrono::seconds(1));
}

TEST_F(Machine, ToneStartsRingOneBellEach) {
    sound(100);
    sound(200);  // the same tone goes on at another pitch
    nosound();
    EXPECT_EQ(pc::testing::bells(), 1u);
    sound(300);
    nosound();
    nosound();
    EXPECT_EQ(pc::testing::bells(), 2u);
}

TEST_F(Machine, GetdateIsToday) {
    struct date d {};
    getdate(&d);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(d.da_year, local.tm_year + 1900);
    EXPECT_EQ(d.da_mon, local.tm_mon + 1);
    EXPECT_EQ(d.da_day, local.tm_mday);
}

TEST(Runtime, ItoaRadixesAndSign) {
    struct Case {
        int value, radix;
        const char* text;
    };
    const Case cases[] = {{0, 10, "0"},          {65535, 10, "65535"}, {-42, 10, "-42"},
                          {255, 16, "ff"},       {5, 2, "101"},        {-1, 16, "ffffffff"},
                          {35, 36, "z"},         {1, 1, ""},           {1, 37, ""}};
    for (const Case& c : cases) {
        char buffer[40];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_STREQ(itoa(c.value, buffer, c.radix), c.text) << c.value << " radix " << c.radix;
    }
}

TEST(Runtime, StruprAndFilelength) {
    char s[] = "/dEbug.s19";
    EXPECT_EQ(strupr(s), s);
    EXPECT_STREQ(s, "/DEBUG.S19");
    int fd = test_host::temp_file_with("0123456789");
    EXPECT_EQ(filelength(fd), 10);
    test_host::close_fd(fd);
    EXPECT_EQ(filelength(fd), -1);
}

TEST_F(Machine, ShutdownRestoresRunInReverseAtPowerOff) {
    std::vector<int> order;
    pc::machine::on_shutdown([&] { order.push_back(1); });
    pc::machine::on_shutdown([&] { order.push_back(2); });
    pc_report_after_exit("COM1: not found");
    EXPECT_EQ(pc::testing::reports_after_exit(), std::vector<std::string>{"COM1: not found"});
    pc::testing::power_on_headless();  // powers the old machine off first
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_TRUE(pc::testing::reports_after_exit().empty());
    pc::testing::power_on_headless();
    EXPECT_EQ(order.size(), 2u);  // each restore runs once
}

}  // namespace
