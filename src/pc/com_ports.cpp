#include "pc/com_ports.h"

#include "pc/events.h"
#include "pc/device_holders.h"
#include "pc/host_serial.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "pc/uart8250.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace pc::serial {
namespace {

struct ComPort {
    std::uint16_t base;
    int irq;
};

// The PC's standard assignment.
constexpr std::array<ComPort, 4> standard{{
    {0x3F8, 4},  // COM1
    {0x2F8, 3},  // COM2
    {0x3E8, 4},  // COM3
    {0x2E8, 3},  // COM4
}};
static_assert(standard.size() == 4);

struct Port {
    std::unique_ptr<Uart8250> uart;
    std::unique_ptr<HostSerial> host;
    bool looked_up = false;
    std::string absent;
    int source = 0;
    bool gone_told = false;
};

std::array<Port, 4> com;
// Each UART's interrupt output; COM1/COM3 and COM2/COM4 share a line, which
// is high while either drives it.
std::array<bool, 4> irq_out{};

void drive_irq(int n, bool high) {
    irq_out[n] = high;
    int irq = standard[n].irq;
    bool line = false;
    for (int i = 0; i < 4; ++i)
        if (standard[i].irq == irq) line = line || irq_out[i];
    interrupts::pic().set_line(irq, line);
}

int dispatcher = 0;
int gone_dispatcher = 0;
void (*gone_handler)(int com_index) = nullptr;

// A device that hung up is told about once, in the main flow (a service
// pass's dispatchers run outside every interrupt handler).
void tell_gone() {
    for (int n = 0; n < 4; ++n) {
        Port& p = com[n];
        if (!p.host || !p.host->gone() || p.gone_told) continue;
        p.gone_told = true;
        if (gone_handler) gone_handler(n);
    }
}

// Devices named for this run (a command line's), before the environment.
std::array<std::string, 4> named_devices;

std::string device_path(int n) {
    if (!named_devices[n].empty()) return named_devices[n];
    std::string var = "VARNOK_COM" + std::to_string(n + 1);
    const char* value = std::getenv(var.c_str());
    if (value && *value) return value;
    return "/dev/ttyS" + std::to_string(n);
}

// Opens COMn's host device at its first use; a refusal empties its table
// entry and leaves a line for stderr.
void look_up(int n) {
    Port& p = com[n];
    if (p.looked_up) return;
    p.looked_up = true;
    std::string path = device_path(n);
    HostSerial::Opened opened = HostSerial::open(path);
    if (!opened.device) {
        std::string why = opened.failure == OpenFailure::busy ? busy_reason(path) : describe(opened.failure, opened.error);
        p.absent = "COM" + std::to_string(n + 1) + " (" + path + "): " + why;
        memory::bda_write16(static_cast<std::uint16_t>(memory::bda::com_table + 2 * n), 0);
        pc_report_after_exit(p.absent.c_str());
        return;
    }
    p.host = std::move(opened.device);
    p.uart->attach(p.host.get(), p.host->initial_divisor(), p.host->initial_lcr(), p.host->initial_mcr());
}

// The service loop's waits have nanosecond resolution (and tight timer
// slack), so the wait for a character's end serves the machine throughout:
// an echo arriving meanwhile is taken at once.
bool sleep_while_transmitting(Uart8250::time_point until) {
    if (interrupts::in_handler()) return false;
    events::wait_until(until);
    return true;
}

void build_port(int n) {
    Port& p = com[n];
    Uart8250::Hooks hooks;
    hooks.irq = [n](bool high) { drive_irq(n, high); };
    hooks.sleep_until = &sleep_while_transmitting;
    p.uart = std::make_unique<Uart8250>(std::move(hooks));
    Uart8250* uart = p.uart.get();
    // A port whose device is absent has nothing behind its addresses.
    ports::map(
        standard[n].base, Uart8250::register_count,
        [n, uart](std::uint16_t offset) -> std::uint8_t {
            look_up(n);
            return uart->attached() ? uart->read(offset) : 0xFF;
        },
        [n, uart](std::uint16_t offset, std::uint8_t value) {
            look_up(n);
            if (uart->attached()) uart->write(offset, value);
        });
    events::Source source;
    source.wanted_fd = [uart] { return uart->wanted_fd(); };
    source.service = [uart](events::time_point now) { uart->service(now); };
    source.next_deadline = [uart] { return uart->next_deadline(); };
    p.source = events::add(std::move(source));
    events::on_ready(p.source, [n] {
        if (com[n].host) com[n].host->input_ready();
    });
    events::before_sleep(p.source, [uart] { uart->flush_tx(); });
    memory::bda_write16(static_cast<std::uint16_t>(memory::bda::com_table + 2 * n), standard[n].base);
}

}  // namespace

void shutdown() {
    for (Port& p : com) {
        if (p.uart) p.uart->attach(nullptr, p.uart->divisor(), 0x03, 0);
        if (p.host) p.host->restore();
    }
}

void power_on() {
    shutdown();
    for (Port& p : com) {
        if (p.source) events::remove(p.source);
        p = Port{};
    }
    interrupts::reset();
    irq_out = {};
    named_devices = {};
    // Registered first, so it runs after the restores the program adds
    // later (the UART's own restore puts the line back before the device).
    pc::machine::on_shutdown(&shutdown, &HostSerial::restore_all_async);
    ports::map(
        Pic8259::command_port, 2, [](std::uint16_t offset) { return interrupts::pic().read(offset); },
        [](std::uint16_t offset, std::uint8_t value) { interrupts::pic().write(offset, value); });
    for (int n = 0; n < 4; ++n) build_port(n);
    memory::on_com_table_read(&look_up);
    // A repeated power-on takes out the dispatcher of the one before.
    events::remove_dispatcher(dispatcher);
    dispatcher = events::add_dispatcher(&interrupts::dispatch);
    events::remove_dispatcher(gone_dispatcher);
    gone_dispatcher = events::add_dispatcher(&tell_gone);
}

void on_gone(void (*handler)(int com_index)) { gone_handler = handler; }

const char* device_name(int com_index) {
    static std::array<std::string, 4> names;
    if (com_index < 0 || com_index > 3) return "";
    names[com_index] = device_path(com_index);
    return names[com_index].c_str();
}

void name_device(int com_index, const char* path) {
    if (com_index < 0 || com_index > 3) return;
    named_devices[com_index] = path ? path : "";
}

std::string absent_reason(int com_index) {
    if (com_index < 0 || com_index > 3) return "";
    return com[com_index].absent;
}

}  // namespace pc::serial

const char* pc_com_device(int com_index) { return pc::serial::device_name(com_index); }

void pc_set_com_device(int com_index, const char* path) { pc::serial::name_device(com_index, path); }
void pc_on_com_gone(void (*handler)(int com_index)) { pc::serial::on_gone(handler); }
