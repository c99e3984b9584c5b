// The trace file: reception phases and their gaps, the cap on runs of
// illegal-opcode traps, and that what it writes is one JSON object a line.
#include "trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace hc11 {
namespace {

constexpr double kE = 2.0e6;

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

Cycles ms(double v) { return static_cast<Cycles>(v * kE / 1000); }

TEST(TraceTest, QuietLineSplitsReceptionIntoPhasesWithTheirLargestGap) {
    const std::string path = ::testing::TempDir() + "trace_phases.jsonl";
    {
        Trace t(path, kE);
        for (double at : {10.0, 11.0, 15.0, 16.0}) t.sci_receive(ms(at), Received{});
        t.poll(ms(50));   // 34 ms quiet: still the same phase
        t.poll(ms(200));  // 184 ms quiet: the phase is over
        Received garbled;
        garbled.framing_error = true;
        t.sci_receive(ms(300), garbled);
    }  // closing ends the open phase
    std::vector<std::string> l = lines_of(path);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "{\"t_ms\":16,\"event\":\"reception\",\"bytes\":4,\"max_gap_ms\":4,\"flagged\":0,\"start_ms\":10}");
    EXPECT_EQ(l[1], "{\"t_ms\":300,\"event\":\"reception\",\"bytes\":1,\"max_gap_ms\":0,\"flagged\":1,\"start_ms\":300}");
}

// Traps of a program running wild and overruns of a PC flooding a program
// that does not read: the first few are written, the rest counted.
TEST(TraceTest, RepeatedEventsAreCountedAfterTheFirstFew) {
    struct Case {
        const char* event;
        void (*once)(Trace&, Cycles);
        const char* detail;  // of the one after the reset
    };
    const Case cases[] = {
        {"illegal_opcode", [](Trace& t, Cycles at) { t.illegal_opcode(at, 0x1234); }, "\"address\":4660"},
        {"sci_overrun",
         [](Trace& t, Cycles at) {
             Received r;
             r.value = 0x5A;
             t.sci_overrun(at, r, false);
         },
         "\"lost\":\"0x5A\",\"during\":\"program\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const std::string path = ::testing::TempDir() + "trace_repeats.jsonl";
        {
            Trace t(path, kE);
            for (int i = 0; i < 1000; ++i) c.once(t, static_cast<Cycles>(i * 14));
            t.reset(ms(5), ChipMode::bootstrap, "command");
            c.once(t, ms(6));
        }
        std::vector<std::string> l = lines_of(path);
        ASSERT_EQ(l.size(), 16u + 3u);
        EXPECT_NE(l[16].find("\"event\":\"" + std::string(c.event) + "_more\",\"count\":984"), std::string::npos)
            << l[16];
        EXPECT_NE(l[17].find("\"event\":\"reset\""), std::string::npos);
        EXPECT_NE(l[18].find(c.detail), std::string::npos) << "counting starts again after a reset: " << l[18];
    }
}

TEST(TraceTest, StringsAreEscaped) {
    JsonLine line(1.5, "command");
    line.str("command", "say \"hi\"\\\x01");
    EXPECT_EQ(line.text(), "{\"t_ms\":1.5,\"event\":\"command\",\"command\":\"say \\\"hi\\\"\\\\\\u0001\"}");
}

}  // namespace
}  // namespace hc11
