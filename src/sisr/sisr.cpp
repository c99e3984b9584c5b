// The serial library: one 8250/16450 UART (a 16550A's transmit FIFO when
// asked for), polled transmission, received
// bytes delivered by the receive interrupt handler to the application's
// sisr_msg_* callbacks.
#include "sisr.h"

static SISR com;              // the port in use
static SISR old;              // the port as found before sisr_init
static byte sisr_semaphore;   // 1 once sisr_init found the port
static byte fifo_on;          // 1 while sisr_fifo has the FIFO on
static int tx_room;           // bytes the transmitter takes before THRE is looked at again

enum UART_REGISTER {
    RBR = 0, THR = 0, DLL = 0,  // receiver buffer, transmitter holding, divisor low
    IER = 1, DLM = 1,           // interrupt enable, divisor high
    IIR = 2, FCR = 2,           // interrupt identification, FIFO control
    LCR = 3, MCR = 4, LSR = 5, MSR = 6
};

// The card's own registers, behind LCR = LCR_CARD: DLD (the fast clock and
// sixteenths added to the divisor) and the line's rate as the host device
// makes it, three bytes from RATE_LOW on.
enum CARD_REGISTER { DLD = 2, RATE_LOW = 4 };
static constexpr byte LCR_CARD = 0xBF;
static constexpr byte DLD_FAST_CLOCK = 0x80;
static constexpr long PC_CLOCK_RATE = 115200;     // 1.8432 MHz / 16: the divisor latch's
static constexpr long PC_CLOCK = 1843200;         // the PC's clock
static constexpr long FAST_CLOCK = 125000000;     // the card's fast clock
static constexpr long FAST_DIVISOR_MAX = 0xFFFFF;  // 65535 and 15/16

static constexpr word BIOS_SEGMENT = 0x0040;
static constexpr word PIC_COMMAND = 0x20;
static constexpr word PIC_MASK = 0x21;
static constexpr byte EOI = 0x20;
static constexpr byte LCR_DLAB = 0x80;
static constexpr byte MCR_OUT2 = 0x08;
static constexpr byte LSR_THRE = 0x20;
static constexpr byte LSR_TEMT = 0x40;
static constexpr byte FCR_FIFO_ON = 0x01;   // enable, receiver trigger level 1
static constexpr int TX_FIFO_DEPTH = 16;    // a 16550A's

struct PORT_IRQ {
    short vector, int_enable, int_disable;
};

// COM index to interrupt line: COM1/COM3 on IRQ4, COM2/COM4 on IRQ3.
static constexpr PORT_IRQ port_irq[4] = {
    {0x0C, 0xEF, 0x10},  // COM1
    {0x0B, 0xF7, 0x08},  // COM2
    {0x0C, 0xEF, 0x10},  // COM3
    {0x0B, 0xF7, 0x08},  // COM4
};
static_assert(sizeof port_irq / sizeof port_irq[0] == 4);

static word bios_com_entry(short index) { return peek(BIOS_SEGMENT, static_cast<word>(2 * index)); }

static void lcr_dlab(word base, bool on) {
    byte lcr = inportb(static_cast<word>(base + LCR));
    outportb(static_cast<word>(base + LCR), on ? lcr | LCR_DLAB : lcr & static_cast<byte>(~LCR_DLAB));
}

// The COM index of a port given as an index 0..3 or as a base address; -1
// when the BIOS lists no such port.
static short find_com_index(int port) {
    if (port >= 0 && port <= 3) return static_cast<short>(port);
    for (short i = 0; i < 4; ++i)
        if (bios_com_entry(i) == static_cast<word>(port)) return i;
    return -1;
}

// Finds the port and records it in com and old, then takes it out of the
// BIOS table. A port that is not found leaves com and old as they were, so
// the restore of a port already open stays right.
int sisr_save(int port) {
    short index = find_com_index(port);
    if (index < 0) return 0;
    word base = bios_com_entry(index);
    if (base == 0) return 0;

    com.port = old.port = index;
    com.base = old.base = base;
    com.com_vector = port_irq[index].vector;
    com.com_int_enable = port_irq[index].int_enable;
    com.com_int_disable = port_irq[index].int_disable;
    old.old_vector = getvect(com.com_vector);

    old.lcr = inportb(static_cast<word>(base + LCR));
    lcr_dlab(base, true);
    old.baudrate = inport(base);
    lcr_dlab(base, false);
    old.ier = inportb(static_cast<word>(base + IER));
    old.mcr = inportb(static_cast<word>(base + MCR));

    poke(BIOS_SEGMENT, static_cast<word>(2 * index), 0);
    return 1;
}

static void write_divisor(word baudrate) {
    lcr_dlab(com.base, true);
    outportb(static_cast<word>(com.base + DLM), static_cast<byte>(baudrate >> 8));
    outportb(static_cast<word>(com.base + DLL), static_cast<byte>(baudrate & 0xFF));
    lcr_dlab(com.base, false);
}

int sisr_init(word port_addr, word baudrate, byte settings, byte handshake, byte int_type) {
    if (!sisr_save(port_addr)) return 0;
    sisr_semaphore = 1;
    com.lcr = old.lcr;
    com.mcr = old.mcr;
    com.ier = old.ier;
    com.baudrate = baudrate;
    com.settings = settings;
    com.handshake = handshake;

    inportb(static_cast<word>(com.base + RBR));
    fifo_on = 0;
    tx_room = 0;
    disable();
    outportb(static_cast<word>(com.base + FCR), 0x00);
    write_divisor(baudrate);
    outportb(static_cast<word>(com.base + LCR), settings);
    outportb(static_cast<word>(com.base + MCR), handshake | MCR_OUT2);
    outportb(static_cast<word>(com.base + IER), int_type);
    setvect(com.com_vector, serial_irq_function);
    outportb(PIC_MASK, inportb(PIC_MASK) & static_cast<byte>(com.com_int_enable));
    enable();

    // Clear conditions left pending from before.
    inportb(static_cast<word>(com.base + RBR));
    inportb(static_cast<word>(com.base + MSR));
    inportb(static_cast<word>(com.base + LSR));
    return 1;
}

void sisr_restore() {
    if (sisr_semaphore != 1) return;
    if (fifo_on) sisr_fifo(0);
    disable();
    lcr_dlab(old.base, true);
    outport(old.base, old.baudrate);
    lcr_dlab(old.base, false);
    outportb(static_cast<word>(old.base + LCR), old.lcr);
    outportb(static_cast<word>(old.base + IER), old.ier);
    outportb(static_cast<word>(old.base + MCR), old.mcr);
    setvect(com.com_vector, old.old_vector);
    outportb(PIC_MASK, inportb(PIC_MASK) | static_cast<byte>(com.com_int_disable));
    poke(BIOS_SEGMENT, static_cast<word>(2 * old.port), old.base);
    enable();
}

void sisr_change_baudrate(word baudrate) {
    disable();
    write_divisor(baudrate);
    enable();
    inportb(static_cast<word>(com.base + RBR));
}

// The divisor in sixteenths of a bit for `baud` from `clock` (16 samples a
// bit), within what the card's registers hold.
static long sixteenths_for(long clock, long baud) {
    long sixteenths = (clock + baud / 2) / baud;
    if (sixteenths < 16) sixteenths = 16;
    if (sixteenths > FAST_DIVISOR_MAX) sixteenths = FAST_DIVISOR_MAX;
    return sixteenths;
}

static long rate_error(long clock, long sixteenths, long baud) {
    long made = clock / sixteenths;
    return made > baud ? made - baud : baud - made;
}

// Clock, divisor and fraction written with the divisor latch open, so that
// the card passes the new rate on once, when it closes. The PC's clock with
// a fraction where it comes nearer (76800 is 1.8432 MHz / 24 exactly), else
// the fast one.
void sisr_change_rate(long baud) {
    if (baud <= 0) return;
    if (baud <= PC_CLOCK_RATE && PC_CLOCK_RATE % baud == 0) {
        sisr_change_baudrate(static_cast<word>(PC_CLOCK_RATE / baud));
        return;
    }
    long sixteenths = sixteenths_for(FAST_CLOCK, baud);
    byte clock_bit = DLD_FAST_CLOCK;
    long pc_sixteenths = sixteenths_for(PC_CLOCK, baud);
    if (rate_error(PC_CLOCK, pc_sixteenths, baud) < rate_error(FAST_CLOCK, sixteenths, baud)) {
        sixteenths = pc_sixteenths;
        clock_bit = 0;
    }
    word divisor = static_cast<word>(sixteenths >> 4);
    disable();
    lcr_dlab(com.base, true);
    outportb(static_cast<word>(com.base + DLM), static_cast<byte>(divisor >> 8));
    outportb(static_cast<word>(com.base + DLL), static_cast<byte>(divisor & 0xFF));
    byte lcr = inportb(static_cast<word>(com.base + LCR));
    outportb(static_cast<word>(com.base + LCR), LCR_CARD);
    outportb(static_cast<word>(com.base + DLD), static_cast<byte>(clock_bit | (sixteenths & 0x0F)));
    outportb(static_cast<word>(com.base + LCR), lcr & static_cast<byte>(~LCR_DLAB));
    enable();
    inportb(static_cast<word>(com.base + RBR));
}

long sisr_line_rate() {
    disable();
    byte lcr = inportb(static_cast<word>(com.base + LCR));
    outportb(static_cast<word>(com.base + LCR), LCR_CARD);
    long rate = 0;
    for (int i = 2; i >= 0; --i) rate = rate << 8 | inportb(static_cast<word>(com.base + RATE_LOW + i));
    outportb(static_cast<word>(com.base + LCR), lcr);
    enable();
    return rate;
}

// THRE says the holding register, or the whole FIFO, is empty: that much
// room is there until it is looked at again.
static bool transmitter_has_room() {
    if (tx_room == 0 && (inportb(static_cast<word>(com.base + LSR)) & LSR_THRE)) tx_room = fifo_on ? TX_FIFO_DEPTH : 1;
    return tx_room > 0;
}

void sisr_send_byte(byte bait) {
    while (!transmitter_has_room()) {
    }
    --tx_room;
    outportb(static_cast<word>(com.base + THR), bait);
}

int sisr_send_room() {
    transmitter_has_room();
    return tx_room;
}

void sisr_fifo(byte on) {
    fifo_on = on ? 1 : 0;
    tx_room = 0;
    outportb(static_cast<word>(com.base + FCR), on ? FCR_FIFO_ON : 0x00);
}

void sisr_write_byte(byte bait) {
    sisr_send_byte(bait);
    while (!(inportb(static_cast<word>(com.base + LSR)) & LSR_TEMT)) {
    }
}

byte sisr_read_byte() { return inportb(static_cast<word>(com.base + RBR)); }
byte sisr_read_lsr() { return inportb(static_cast<word>(com.base + LSR)); }
byte sisr_read_msr() { return inportb(static_cast<word>(com.base + MSR)); }
byte sisr_read_interrupt_id() { return inportb(static_cast<word>(com.base + IIR)); }

void sisr_rts(byte on) {
    byte mcr = inportb(static_cast<word>(com.base + MCR));
    outportb(static_cast<word>(com.base + MCR), on ? mcr | 0x02 : mcr & 0xFD);
}

void sisr_dtr(byte on) {
    byte mcr = inportb(static_cast<word>(com.base + MCR));
    outportb(static_cast<word>(com.base + MCR), on ? mcr | 0x01 : mcr & 0xFE);
}

void sisr_modem_lines(byte mask, byte lines) {
    mask &= 0x03;
    byte mcr = inportb(static_cast<word>(com.base + MCR));
    outportb(static_cast<word>(com.base + MCR), static_cast<byte>((mcr & ~mask) | (lines & mask)));
}

void sisr_eoi() { outportb(PIC_COMMAND, EOI); }

// Serves every pending cause of the UART, then ends the interrupt at the
// 8259, so bytes that arrive while it runs are taken in the same entry.
void serial_irq_function() {
    static byte int_id;
    static byte bait;
    static byte lsr;
    for (;;) {
        int_id = inportb(static_cast<word>(com.base + IIR)) & 0x0F;  // bits 7-6: the FIFO is on
        if (int_id & 0x01) break;
        switch (int_id) {
        case 0x00:
            bait = inportb(static_cast<word>(com.base + MSR));
            sisr_msg_msr(bait);
            break;
        case 0x02: break;  // reading the identification cleared it
        case 0x04:
            bait = inportb(static_cast<word>(com.base + RBR));
            lsr = inportb(static_cast<word>(com.base + LSR));
            sisr_msg_stuff_byte(bait, lsr);
            break;
        case 0x06:
            bait = inportb(static_cast<word>(com.base + LSR));
            sisr_msg_lsr(bait);
            break;
        default:
            // A cause this handler cannot clear (a FIFO UART's time-out)
            // would hold it here for ever: leave it.
            sisr_eoi();
            return;
        }
    }
    sisr_eoi();
}
