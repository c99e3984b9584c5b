// The boot programs that program the chip's EEPROM (VK_EE8, VK_EE49,
// VK_EE2) on hc11sim, with the PC's half of the fast load played back to
// back as the downloader plays it for their VK-STREAM:17 (never more than
// 17 bytes out whose echoes are not in), or one byte behind where a load
// holds no whole row.
// The trace shows every programming and erase cycle, how long EPGM was
// held against what the E clock needs, and whether the chip took it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pc_side.h"
#include "sim_session.h"
#include "srec.h"

namespace {

using namespace std::chrono;
using namespace fwtest;

struct Crystal {
    const char* xtal;
    unsigned boot_rate;  // baud
    unsigned fast_rate;
    std::uint8_t rate_byte;  // BAUD for the fast load, sent behind the boot program
    double char_ms;          // one character at the fast rate
    double e_hz;
    double needed_ms;        // the programming time at this E clock
    unsigned wait_cycles;    // VK_EE.INC's EE_WAIT: EPGM held at least so long
};
const Crystal k8MHz = {"8.0", 1200, 9600, 0x30, 10.0 / 9600 * 1000, 2.0e6, 10.0, 20200};
const Crystal k49152 = {"4.9152", 4800, 19200, 0x02, 10.0 / 19200 * 1000, 1.2288e6, 20.0, 24821};
// varnok's /f at 8.0 MHz: the fast load at E/16, a byte every 160 E cycles.
const Crystal k8MHzE16 = {"8.0", 1200, 125000, 0x00, 10.0 / 125000 * 1000, 2.0e6, 10.0, 20200};
// The most E cycles EPGM stays on beyond EE_WAIT: the timer's setup and one
// turn of the wait's loop, a byte taken into the ring in it.
constexpr unsigned kHeldBeyondWait = 72;

std::string firmware(const std::string& name) { return std::string(FW_SOURCE_DIR) + "/" + name + ".S19"; }

std::uint32_t g_seed = 20;
std::uint8_t noise() { return static_cast<std::uint8_t>((g_seed = g_seed * 1103515245 + 12345) >> 16); }

void append(std::vector<Record>& to, const std::vector<Record>& more) {
    to.insert(to.end() - 1, more.begin(), more.end() - 1);  // before to's S9
}

// The cycles the chip needs to bring `cell` to `byte`, by the rule the boot
// programs keep: an erase only when a bit must go from 0 to 1, a program
// only when the cell then differs.
struct Work {
    int erases = 0, programs = 0, row_erases = 0;
    void add(std::uint8_t cell, std::uint8_t byte) {
        if (~cell & byte) {
            ++erases;
            cell = 0xFF;
        }
        if (cell != byte) ++programs;
    }
};

constexpr std::size_t kRow = 16;
constexpr std::size_t kWindow = 17;  // VK-STREAM:17

// Whether a row erase costs fewer cycles than the byte rule over the row:
// the erase and the programs of every byte but $FF, against the rule's.
bool row_erase_pays(const std::uint8_t* cells, const std::uint8_t* bytes) {
    Work by_byte;
    int after_erase = 1;
    for (std::size_t i = 0; i < kRow; ++i) {
        by_byte.add(cells[i], bytes[i]);
        after_erase += bytes[i] != 0xFF;
    }
    return after_erase < by_byte.erases + by_byte.programs;
}

// The cycles a load of `user` takes from the EEPROM `cells` (by address,
// $FF where absent), which it leaves as the load does: block by block as
// the records come, a row erase where a block holds a whole row and that
// pays, the byte rule for every cell.
Work rule_cycles(std::map<std::uint16_t, std::uint8_t> cells, const std::vector<Record>& user) {
    auto cell = [&](std::uint16_t at) -> std::uint8_t& { return cells.try_emplace(at, 0xFF).first->second; };
    Work w;
    for (const Record& r : user) {
        if (r.type != '1') continue;
        const std::size_t n = r.data.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::uint16_t>(r.address + i);
            if (((at | (n - i)) & (kRow - 1)) == 0) {
                std::uint8_t row[kRow];
                for (std::size_t k = 0; k < kRow; ++k) row[k] = cell(static_cast<std::uint16_t>(at + k));
                if (row_erase_pays(row, &r.data[i])) {
                    ++w.row_erases;
                    for (std::size_t k = 0; k < kRow; ++k) cell(static_cast<std::uint16_t>(at + k)) = 0xFF;
                }
            }
            w.add(cell(at), r.data[i]);
            cell(at) = r.data[i];
        }
    }
    return w;
}

std::string field(const TraceEvent& e, const std::string& key) {
    const auto it = e.find(key);
    return it == e.end() ? "" : it->second;
}

struct Seen {
    Work work;
    int refused = 0;
    int latched_reads = 0;  // reads of the EEPROM while it was out of the map
    double held_min = 1e9, held_max = 0, needed = 0;
};

// The EEPROM cycles of the trace since its last reset into bootstrap mode.
Seen eeprom_cycles(const std::vector<TraceEvent>& trace) {
    Seen c;
    for (const TraceEvent& e : trace) {
        const std::string kind = field(e, "event");
        if (kind == "reset" && field(e, "mode") == "bootstrap") c = Seen{};
        if (kind == "eeprom_latched_read") ++c.latched_reads;
        if (kind != "eeprom") continue;
        if (field(e, "result") != "done") ++c.refused;
        const std::string op = field(e, "op");
        (op == "program" ? c.work.programs : op == "row_erase" ? c.work.row_erases : c.work.erases) += 1;
        const double held = std::stod(field(e, "held_ms"));
        c.held_min = std::min(c.held_min, held);
        c.held_max = std::max(c.held_max, held);
        c.needed = std::stod(field(e, "needed_ms"));
    }
    return c;
}

// The bytes an --eeprom file holds, by address.
std::map<std::uint16_t, std::uint8_t> eeprom_file(const std::string& path) {
    return memory_of(read_srecords(path));
}

// The E9's two programs, one per crystal.
struct E9Program {
    Crystal crystal;
    const char* boot;
};
const E9Program kE9Programs[] = {{k8MHz, "VK_EE8"}, {k49152, "VK_EE49"}};

// Stops the board and checks that its memory holds every byte of `user`.
void expect_memory(SimSession& line, const std::vector<Record>& user) {
    line.stop();
    const auto dump = line.dump();
    ASSERT_EQ(dump.size(), 65536u);
    for (const auto& [address, value] : memory_of(user)) EXPECT_EQ(dump[address], value) << std::hex << address;
}

class EepromLoad : public testing::Test {
protected:
    void TearDown() override {
        if (!file_.empty()) std::remove(file_.c_str());
    }

    // A board of `variant` whose EEPROM lives in a fresh --eeprom file.
    std::unique_ptr<SimSession> start(const Crystal& c, const char* variant, std::vector<std::string> more = {}) {
        file_ = testing::TempDir() + "fw_eeprom_" + std::to_string(getpid()) + "_" + variant + ".s19";
        std::remove(file_.c_str());
        crystal_ = c;
        SimOptions options;
        options.xtal = c.xtal;
        options.extra = {"--variant", variant, "--eeprom", file_};
        options.extra.insert(options.extra.end(), more.begin(), more.end());
        return std::make_unique<SimSession>(HC11SIM, options, c.boot_rate);
    }

    // Both loads of `user` through `boot`, the fast one back to back within
    // the header's window; returns the time the fast load took and
    // leaves the line at its rate.
    double load(SimSession& line, const std::string& boot, const std::vector<Record>& user) {
        line.set_rate(crystal_.boot_rate);
        if (loads_++ > 0) {  // the first reset comes with the line's opening
            line.clear();     // before the reset: after it, the break could go too
            line.command("boot");
        }
        const BootResult b = bootstrap_load(line, s1_bytes(read_srecords(firmware(boot))), crystal_.rate_byte,
                                            seconds(5), milliseconds(0));
        EXPECT_EQ(b.error, "") << line.log();
        if (!b.error.empty()) return 0;
        // An E9's boot ROM ends its load four character times after the
        // last byte; the A series' and the 811E2's at once. Either way the
        // boot program is on the new rate before the PC.
        std::this_thread::sleep_for(4 * char_time(crystal_.boot_rate) + milliseconds(20));
        line.set_rate(crystal_.fast_rate);
        const auto began = steady_clock::now();
        const FastResult f = stream_load(line, load_image(user), kWindow);
        const double took = duration<double, std::milli>(steady_clock::now() - began).count();
        EXPECT_EQ(f.error, "") << line.log();
        EXPECT_EQ(f.count, load_image(user).size());
        EXPECT_EQ(f.end_echo, std::optional<std::uint8_t>(0x00));
        EXPECT_EQ(f.entry, entry_of(user)) << "the entry as the S9 record has it";
        return took;
    }

    // Checks the cycles of the last load against `want`, and that each held
    // EPGM as long as the source's cycle count says: as long as the E clock
    // needs, and at most 2 % longer.
    void expect_cycles(SimSession& line, const Work& want) const {
        const Seen got = eeprom_cycles(line.trace());
        EXPECT_EQ(got.refused, 0);
        EXPECT_EQ(got.latched_reads, 0);
        EXPECT_EQ(got.work.erases, want.erases);
        EXPECT_EQ(got.work.programs, want.programs);
        EXPECT_EQ(got.work.row_erases, want.row_erases);
        if (want.erases + want.programs + want.row_erases == 0) return;
        const double cycle_ms = 1000.0 / crystal_.e_hz;
        EXPECT_EQ(got.needed, crystal_.needed_ms);
        EXPECT_GE(got.held_min, crystal_.wait_cycles * cycle_ms - 0.001);
        EXPECT_LE(got.held_max, (crystal_.wait_cycles + kHeldBeyondWait) * cycle_ms + 0.001);
        EXPECT_GE(got.held_min, crystal_.needed_ms);
        EXPECT_LE(got.held_max, crystal_.needed_ms * 1.02);
    }

    // Prints what a load took against the waits of its cycles and the line
    // time of its bytes (the image, the final 0, the two-byte reply). One
    // behind, the next byte's line time hides under a cell's wait.
    void report(const char* what, double took_ms, const Work& w, std::size_t image_bytes) const {
        const double waits = (w.erases + w.row_erases + w.programs) * crystal_.needed_ms;
        const double line = static_cast<double>(image_bytes + 3) * crystal_.char_ms;
        std::printf("%s at %s MHz: %d row erases, %d erases, %d programs, %.0f ms (waits %.0f ms, line %.0f ms)\n",
                    what, crystal_.xtal, w.row_erases, w.erases, w.programs, took_ms, waits, line);
    }

    std::string file_;
    Crystal crystal_ = k8MHz;
    int loads_ = 0;
};

TEST_F(EepromLoad, Ee8ProgramsA512ByteImageThenTheSameAgainThenEveryOtherRowChanged) {
    auto line = start(k8MHz, "a");
    // The boot file fills the RAM up to the rate byte's cell, $00FF: no RAM
    // is left for a user file, so every data byte is the EEPROM's.
    ASSERT_EQ(s1_bytes(read_srecords(firmware("VK_EE8"))).size(), 255u);

    std::vector<std::uint8_t> first(512);
    for (std::uint8_t& b : first) b = noise();
    const std::vector<Record> user = user_file(0xB600, first, 0xB600);
    const Work fresh = rule_cycles({}, user);
    const double took_fresh = load(*line, "VK_EE8", user);
    expect_cycles(*line, fresh);

    const double took_same = load(*line, "VK_EE8", user);
    expect_cycles(*line, Work{});

    std::vector<std::uint8_t> third = first;
    for (std::size_t i = 0; i < third.size(); ++i)
        if ((i / 16) % 2 == 1) third[i] = static_cast<std::uint8_t>(~first[i] ^ (i & 0x0F));
    std::vector<Record> changed_user = user_file(0xB600, third, 0xB600);
    const Work changed = rule_cycles(memory_of(user), changed_user);
    ASSERT_GT(changed.row_erases, 10) << "the changed rows are erased whole";
    const double took_changed = load(*line, "VK_EE8", changed_user);
    expect_cycles(*line, changed);
    line->stop();

    const std::vector<std::uint8_t> final_dump = line->dump();
    ASSERT_EQ(final_dump.size(), 65536u);
    EXPECT_EQ(std::vector<std::uint8_t>(final_dump.begin() + 0xB600, final_dump.begin() + 0xB800), third);
    const auto kept = eeprom_file(file_);
    ASSERT_EQ(kept.size(), 512u);
    for (std::size_t i = 0; i < third.size(); ++i) ASSERT_EQ(kept.at(static_cast<std::uint16_t>(0xB600 + i)), third[i]) << i;

    // Figures for the record (no assertion on times): what each load took
    // against its cycles' waits and the line time of its bytes.
    report("VK_EE8 512 bytes, erased", took_fresh, fresh, load_image(user).size());
    report("VK_EE8 512 bytes, the same again", took_same, Work{}, load_image(user).size());
    report("VK_EE8 512 bytes, every other row changed", took_changed, changed, load_image(changed_user).size());
}

// Every one of the E9's four BPROT blocks gets bytes: they all take, since
// the boot program opens them first.
TEST_F(EepromLoad, Ee8AndEe49ProgramEveryBlockOfAnE9) {
    for (const E9Program& c : kE9Programs) {
        SCOPED_TRACE(c.boot);
        loads_ = 0;
        auto line = start(c.crystal, "e9");
        std::vector<Record> user = {Record{'9', 0x1234, {}, ""}};
        // BPRT0 and BPRT1 ($B600-$B65F), BPRT2, BPRT3.
        for (std::uint16_t first : {0xB600, 0xB690, 0xB7E0}) {
            std::vector<std::uint8_t> bytes(first == 0xB600 ? 0x80 : 0x20);
            for (std::uint8_t& b : bytes) b = noise();
            append(user, user_file(first, bytes, 0));
        }
        const Work work = rule_cycles({}, user);
        report(c.boot, load(*line, c.boot, user), work, load_image(user).size());
        expect_cycles(*line, work);
        expect_memory(*line, user);
    }
}

// Back to back within the window the header claims, as varnok sends it (at
// 9600 and 19200, and at E/16 as with /f): a fresh image, the same again,
// then one in which every byte needs its cell erased, while the bytes behind keep coming into the ring through every
// cycle's wait; the cycles are the rule's, each held as long as the source
// says, and every cell as sent.
TEST_F(EepromLoad, Ee8AndEe49TakeTheLoadBackToBackWithinTheirWindow) {
    for (const E9Program& c : {kE9Programs[0], kE9Programs[1], E9Program{k8MHzE16, "VK_EE8"}}) {
        SCOPED_TRACE(std::string(c.boot) + " at " + std::to_string(c.crystal.fast_rate));
        loads_ = 0;
        auto line = start(c.crystal, "e9");
        std::vector<std::uint8_t> first(256), second(256);
        for (std::size_t i = 0; i < first.size(); ++i) {
            first[i] = static_cast<std::uint8_t>(noise() & 0xFE);  // never $FF: its complement needs an erase
            second[i] = static_cast<std::uint8_t>(~first[i]);
        }
        const std::vector<Record> user = user_file(0xB680, first, 0xB680);
        const Work fresh = rule_cycles({}, user);
        const std::vector<Record> again = user_file(0xB680, second, 0xB680);
        const Work erase_all = rule_cycles(memory_of(user), again);
        ASSERT_EQ(erase_all.row_erases, 16) << "every row erased whole";
        ASSERT_EQ(erase_all.erases, 0);
        report(c.boot, load(*line, c.boot, user), fresh, load_image(user).size());
        expect_cycles(*line, fresh);
        report(c.boot, load(*line, c.boot, user), Work{}, load_image(user).size());
        expect_cycles(*line, Work{});
        report(c.boot, load(*line, c.boot, again), erase_all, load_image(again).size());
        expect_cycles(*line, erase_all);
        expect_memory(*line, again);
    }
}

// Rows of each shape, rewritten over cells each row's `was` fills: the row
// is erased whole exactly where that costs fewer cycles than cell by cell,
// only a whole row in one block is weighed, and every cell ends as sent.
TEST_F(EepromLoad, Ee8ErasesARowWholeWhereThatCostsFewerCycles) {
    struct Shape {
        const char* name;
        std::uint8_t was;        // every cell's old byte
        std::uint8_t now;        // the new byte of the first `first` cells
        std::size_t first;
        std::uint8_t rest;       // the new byte of the others
    };
    // $0F to $F0 raises bits: an erase and a program; $0F kept costs
    // nothing; $0F to $0E one program either way.
    const Shape shapes[] = {
        {"every cell needs an erase", 0x0F, 0xF0, 16, 0x0F},           // 1 + 16 against 32
        {"one cell needs an erase", 0x0F, 0xF0, 1, 0x0F},              // 2 against 1 + 16
        {"two need one, the rest hold their bytes", 0x0F, 0xF0, 2, 0x0F},
        {"every cell to $FF", 0x00, 0xFF, 16, 0xFF},                   // 1 against 16
        {"every cell $FF already", 0xFF, 0xFF, 16, 0xFF},              // nothing
        {"a tie: one erase, the rest a program each", 0x0F, 0xF0, 1, 0x0E},  // 17 against 17
        {"two erases, the rest a program each", 0x0F, 0xF0, 2, 0x0E},        // 18 against 17
    };
    auto line = start(k8MHz, "a");
    std::vector<std::uint8_t> before, after;
    for (const Shape& sh : shapes)
        for (std::size_t i = 0; i < kRow; ++i) {
            before.push_back(sh.was);
            after.push_back(i < sh.first ? sh.now : sh.rest);
        }
    // A whole row split over two records is not weighed: it goes cell by cell.
    const std::uint16_t split = static_cast<std::uint16_t>(0xB600 + before.size());
    std::vector<Record> first = user_file(0xB600, before, 0xB600);
    append(first, user_file(split, std::vector<std::uint8_t>(kRow, 0x0F), 0));
    load(*line, "VK_EE8", first);
    std::vector<Record> second = user_file(0xB600, after, 0xB600);
    append(second, user_file(split, std::vector<std::uint8_t>(8, 0xF0), 0));
    append(second, user_file(static_cast<std::uint16_t>(split + 8), std::vector<std::uint8_t>(8, 0xF0), 0));
    load(*line, "VK_EE8", second);

    const Work want = rule_cycles(memory_of(first), second);
    expect_cycles(*line, want);
    // The shapes by hand, row by row (the tie goes cell by cell), then the
    // split row: 16 erases and 16 programs.
    EXPECT_EQ(want.row_erases, 3);
    EXPECT_EQ(want.erases, 0 + 1 + 2 + 0 + 0 + 1 + 0 + 16);
    EXPECT_EQ(want.programs, 16 + 1 + 2 + 0 + 0 + 16 + 16 + 16);
    std::vector<std::uint16_t> rows_erased;
    for (const TraceEvent& e : line->trace())
        if (field(e, "event") == "eeprom" && field(e, "op") == "row_erase")
            rows_erased.push_back(static_cast<std::uint16_t>(std::stoul(field(e, "address"), nullptr, 16)));
    EXPECT_EQ(rows_erased, (std::vector<std::uint16_t>{0xB600, 0xB630, 0xB660}));
    expect_memory(*line, second);
}

// The 8 MHz program on a 4.9152 MHz board: the protocol runs at the rate
// varnok sends, but its 10 ms are too short where E = 1.2288 MHz, and the
// first EEPROM byte comes back erased.
TEST_F(EepromLoad, WaitMeantForAnotherCrystalFailsAtTheFirstEepromByte) {
    auto line = start(k49152, "e9");
    line->set_rate(k49152.boot_rate);
    const BootResult b = bootstrap_load(*line, s1_bytes(read_srecords(firmware("VK_EE8"))), k49152.rate_byte,
                                        seconds(5), milliseconds(0));
    ASSERT_EQ(b.error, "") << line->log();
    std::this_thread::sleep_for(4 * char_time(k49152.boot_rate) + milliseconds(20));
    line->set_rate(k49152.fast_rate);
    const FastResult f = fast_load(*line, load_image(user_file(0xB600, {0x12, 0x34, 0x56}, 0xB600)));
    EXPECT_EQ(f.error, "load echo at byte 7: sent 12, received FF");
    line->stop();
    bool too_short = false;
    for (const TraceEvent& e : line->trace())
        too_short = too_short || (field(e, "event") == "eeprom" && field(e, "result") == "too_short");
    EXPECT_TRUE(too_short);
}

// The 811E2's 2 KiB with a program and its own vectors, on a board with
// nothing on its bus; then a reset into single-chip mode runs it.
TEST_F(EepromLoad, Ee2ProgramsTheWhole811E2EepromAndTheProgramRunsFromItsOwnVector) {
    // At $F800: SCI at 9600 baud (E = 2 MHz), "EEPROM runs\r\n" sent once.
    const std::vector<std::uint8_t> program = {
        0x8E, 0x00, 0xFF,        // F800 LDS #$00FF
        0xCE, 0x10, 0x00,        // F803 LDX #$1000
        0x86, 0x30,              // F806 LDAA #$30
        0xA7, 0x2B,              // F808 STAA BAUD,X
        0x86, 0x08,              // F80A LDAA #TE
        0xA7, 0x2D,              // F80C STAA SCCR2,X
        0x18, 0xCE, 0xF8, 0x23,  // F80E LDY #msg
        0x18, 0xA6, 0x00,        // F812 next: LDAA 0,Y
        0x27, 0x0A,              // F815 BEQ park
        0x1F, 0x2E, 0x80, 0xFC,  // F817 wait: BRCLR SCSR,X,#TDRE,wait
        0xA7, 0x2F,              // F81B STAA SCDR,X
        0x18, 0x08,              // F81D INY
        0x20, 0xF1,              // F81F BRA next
        0x20, 0xFE,              // F821 park: BRA park
    };
    const std::string text = "EEPROM runs\r\n";
    std::vector<std::uint8_t> image(2048, 0xFF);
    std::copy(program.begin(), program.end(), image.begin());
    std::copy(text.begin(), text.end(), image.begin() + 0x23);
    image[0x23 + text.size()] = 0x00;
    for (std::size_t i = 0x80; i < 0x400; ++i) image[i] = noise();  // a program's worth of bytes
    for (std::size_t v = 0x7C0; v < 0x800; v += 2) {                  // every vector: $F800
        image[v] = 0xF8;
        image[v + 1] = 0x00;
    }
    auto line = start(k8MHz, "e2", {"--memory", "none"});
    const std::vector<Record> user = user_file(0xF800, image, 0xF800);
    const Work work = rule_cycles({}, user);
    const double took = load(*line, "VK_EE2", user);
    expect_cycles(*line, work);

    line->set_rate(9600);
    line->clear();
    line->command("single");
    std::string got;
    while (got.size() < text.size()) {
        const auto b = line->receive(milliseconds(1000));
        if (!b) break;
        got += static_cast<char>(*b);
    }
    EXPECT_EQ(got, text) << line->log();
    line->stop();
    const auto kept = eeprom_file(file_);
    ASSERT_EQ(kept.size(), 2048u);
    for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(kept.at(static_cast<std::uint16_t>(0xF800 + i)), image[i]) << i;
    report("VK_EE2 2 KiB, erased", took, work, load_image(user).size());
}

}  // namespace
