// The serial library: drives one 8250/16450 UART register by register, with
// polled transmission and an interrupt-driven receiver. A program that links
// it must define the three sisr_msg_* callbacks declared at the end, which
// the receive handler calls (the downloader's receive queue does).
#pragma once

#include "pc/pc.h"

struct SISR {
    short port;             // COM index: 0 = COM1 .. 3 = COM4
    short com_vector;       // interrupt vector of the port's IRQ
    short com_int_enable;   // ANDed into the 8259 mask to unmask the IRQ
    short com_int_disable;  // ORed into the 8259 mask to mask it again
    word base;              // I/O base address of the UART
    byte lcr, mcr, ier;     // register copies
    word baudrate;          // divisor latch value (115200 / rate)
    byte settings;          // line control value to program
    byte handshake;         // modem control value to program, without OUT2
    interrupt_handler old_vector;
};

// 1 when the port (COM index 0..3 or a base address) is set up with its
// receive interrupt running; 0 when the BIOS lists no such port.
int sisr_init(word port_addr, word baudrate, byte settings, byte handshake, byte int_type);
// Finds the port (COM index 0..3 or a base address), records it and takes
// it out of the BIOS table; 0 when not found (nothing recorded). Called by
// sisr_init.
int sisr_save(int port);
// Puts back divisor, registers, vector, IRQ mask and BIOS entry; nothing when
// the port was never set up; harmless twice.
void sisr_restore();
// Reprograms the divisor only; drops a byte waiting in the receiver buffer.
void sisr_change_baudrate(word baudrate);
// Sets any bit rate in baud: a rate of the PC's clock (115200 / n) through
// the divisor latch exactly as sisr_change_baudrate, any other through the
// card's fractional divisor on the PC's clock or its fast one, whichever
// comes nearer (to within 0.05 % up to 125000 baud; 76800 exactly). Drops a
// byte waiting in the receiver buffer.
void sisr_change_rate(long baud);
// The rate the line really runs at, in baud: what the host device behind
// the card makes, as its driver tells the card; 0 when it cannot say.
long sisr_line_rate();
// Sends one byte; returns when it has left the UART completely.
void sisr_write_byte(byte bait);
// Queues one byte: waits only until the transmitter holding register is
// free, so the byte follows the one shifting out with no gap between them.
// With the FIFO on it waits only when the FIFO is full as far as the
// library can tell: it fills it whole each time it finds it empty.
void sisr_send_byte(byte bait);
// How many bytes sisr_send_byte takes now without a wait: 0 while the
// FIFO (or the holding register) is full as far as the library can tell.
// A sender with other work (echoes to take) looks here first.
int sisr_send_room();
// Turns a 16550A's FIFOs on (16 bytes; the receiver at trigger level 1) or
// off. With them on a sender has 16 character times, not one, to come back
// before the line runs dry: for rates beyond the PC's clock. sisr_init and
// sisr_restore turn them off.
void sisr_fifo(byte on);

byte sisr_read_byte();
byte sisr_read_lsr();
byte sisr_read_msr();
byte sisr_read_interrupt_id();
void sisr_rts(byte on);
void sisr_dtr(byte on);
// Sets the modem control lines in `mask` (bit 0 DTR, bit 1 RTS) to their
// bits in `lines`, all in one write, so they change together on the line.
void sisr_modem_lines(byte mask, byte lines);
void sisr_eoi();

// The receive interrupt handler that sisr_init installs.
void serial_irq_function();

// ---- provided by the program that links the library ------------------------
// Called by serial_irq_function, inside the interrupt, one call per cause.

// A received byte, with the line status read right after it.
void sisr_msg_stuff_byte(byte bait, byte lsr);
// The modem status register, after a modem line changed.
void sisr_msg_msr(byte bait);
// The line status register, after a receive error or break.
void sisr_msg_lsr(byte bait);
