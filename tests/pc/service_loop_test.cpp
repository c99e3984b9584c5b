// The service loop's waits, and the serial line's reads that depend on them:
// input that is already there when a wait begins ends it, a timed wait never
// ends early, and a serial device is still read by a program that looks
// without waiting.
#include "support/pty.h"

#include "pc/com_ports.h"
#include "pc/events.h"
#include "pc/testing.h"
#include "sisr/sisr.h"
#include "varnok/varnok.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace events = pc::events;

namespace {

// A pipe as a source's descriptor: the test writes, the source reads.
struct PipeSource {
    int fd[2] = {-1, -1};
    std::string taken;
    int told = 0;            // ready callbacks so far
    bool told_before_service = false;

    PipeSource() {
        if (pipe2(fd, O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    }
    ~PipeSource() {
        close(fd[0]);
        close(fd[1]);
    }
    void put(const char* s) { ASSERT_EQ(write(fd[1], s, 1), 1); }
    // Reads on every service pass, as a source that is not told may.
    void take() {
        char c;
        while (read(fd[0], &c, 1) == 1) taken += c;
    }
    int add() {
        int id = events::add({[this] { return fd[0]; },
                              [this](events::time_point) {
                                  if (told) told_before_service = true;
                                  take();
                              },
                              [] { return events::never; }});
        events::on_ready(id, [this] { ++told; });
        return id;
    }
};

class ServiceLoop : public ::testing::Test {
protected:
    void SetUp() override { events::reset(); }
    void TearDown() override { events::reset(); }
};

// The caller has looked and found nothing; the input then lands before the
// wait sleeps. A wait that serviced first would take it in and then sleep
// to its deadline, blind to it.
TEST_F(ServiceLoop, InputWaitingWhenTheWaitBeginsEndsIt) {
    PipeSource s;
    s.add();
    s.put("x");
    EXPECT_TRUE(events::wait_for_event(events::clock::now() + 3s)) << "the input is the event";
    EXPECT_EQ(s.taken, "x") << "and the service pass after the wait took it";
    EXPECT_EQ(s.told, 1);
}

TEST_F(ServiceLoop, ReadyCallbackNamesOnlyTheSourceWithInputBeforeItsService) {
    PipeSource quiet, busy;
    quiet.add();
    busy.add();
    busy.put("y");
    EXPECT_TRUE(events::wait_for_event(events::clock::now() + 3s));
    EXPECT_EQ(quiet.told, 0);
    EXPECT_EQ(busy.told, 1);
    EXPECT_TRUE(busy.told_before_service);
    EXPECT_EQ(busy.taken, "y");

    PipeSource gone;
    events::remove(gone.add());
    gone.put("z");
    EXPECT_FALSE(events::wait_for_event(events::clock::now() + 20ms));
    EXPECT_EQ(gone.told, 0) << "a removed source is neither watched nor told";
}

// Dispatchers run after every pass in the order they came; a removed one
// runs no more, and an id unknown to the loop is ignored.
TEST_F(ServiceLoop, DispatchersRunInOrderUntilRemoved) {
    std::string ran;
    int first = events::add_dispatcher([&] { ran += 'a'; });
    events::add_dispatcher([&] { ran += 'b'; });
    events::service();
    EXPECT_EQ(ran, "ab");
    events::remove_dispatcher(first);
    events::remove_dispatcher(0);
    events::service();
    EXPECT_EQ(ran, "abb");
}

// A timed wait never ends before its time, short or long, and a source's
// deadline counts as an event only once it has come.
TEST_F(ServiceLoop, TimedWaitsNeverEndEarly) {
    for (auto d : {50us, 150us, 250us, 900us, 3000us}) {
        auto until = events::clock::now() + d;
        events::wait_until(until);
        EXPECT_GE(events::clock::now(), until) << "wait_until " << d.count() << " us";

        events::time_point due = events::clock::now() + d;
        int serviced_late = 0;
        int id = events::add({[] { return -1; },
                              [&](events::time_point now) {
                                  if (now >= due) ++serviced_late;
                              },
                              [&] { return serviced_late ? events::never : due; }});
        EXPECT_TRUE(events::wait_for_event(events::clock::now() + 10s)) << d.count() << " us";
        EXPECT_GE(events::clock::now(), due) << "source deadline " << d.count() << " us";
        EXPECT_EQ(serviced_late, 1);
        events::remove(id);
    }
}

// A program that only looks (read_com_buf between service points, no wait)
// still gets the bytes: the device is read again within a millisecond of
// an empty read, not only after a wait has polled it.
TEST(SerialReads, ProgramThatNeverWaitsStillReceives) {
    test_support::Pty far;
    far.map_as_com(1);
    for (int n = 2; n <= 4; ++n)
        setenv(("VARNOK_COM" + std::to_string(n)).c_str(), "/nonexistent/varnok-test-port", 1);
    pc::testing::power_on_headless();
    ASSERT_EQ(sisr_init(0, 3, 3, 3, 1), 1);
    clear_read_com_buf();
    for (int i = 0; i < 20; ++i) inportb(0x3F8 + 5);  // service passes: empty reads
    far.send("ok");
    std::this_thread::sleep_for(20ms);  // the bytes reach the device; no platform wait

    std::string got;
    byte b = 0, lsr = 0;
    auto end = std::chrono::steady_clock::now() + 500ms;
    while (got.size() < 2 && std::chrono::steady_clock::now() < end) {
        inportb(0x3F8 + 5);
        if (read_com_buf(&b, &lsr)) got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "ok");
    sisr_restore();
    pc::serial::shutdown();
}

// A device that hangs up (the far end of its pseudo-terminal closed, as a
// killed board's) is told once, with its port, at a service point of the
// main flow; a program waiting on it is not left to time out.
std::vector<int> gone_ports;
void note_gone(int com_index) { gone_ports.push_back(com_index); }
int never_ready() { return 0; }

TEST(SerialReads, HangUpIsToldOnceWithItsPort) {
    std::string slave;
    int master = test_support::open_pty_master(O_NONBLOCK, slave);
    ASSERT_GE(master, 0);
    setenv("VARNOK_COM2", slave.c_str(), 1);
    for (int n : {1, 3, 4})
        setenv(("VARNOK_COM" + std::to_string(n)).c_str(), "/nonexistent/varnok-test-port", 1);
    pc::testing::power_on_headless();
    gone_ports.clear();
    pc_on_com_gone(&note_gone);
    ASSERT_EQ(sisr_init(1, 3, 3, 3, 1), 1);
    wait_for(never_ready, 20);
    EXPECT_TRUE(gone_ports.empty()) << "a live line is not gone";

    ::close(master);
    auto began = std::chrono::steady_clock::now();
    wait_for(never_ready, 300);
    EXPECT_EQ(gone_ports, std::vector<int>{1});
    sisr_write_byte(0x55);  // goes nowhere, and tells nothing more
    wait_for(never_ready, 50);
    EXPECT_EQ(gone_ports, std::vector<int>{1});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "the wait slept through the hang-up";
    pc_on_com_gone(nullptr);
    sisr_restore();
    pc::serial::shutdown();
}

}  // namespace
