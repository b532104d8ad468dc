// The 8250 UART as its datasheet gives it: the registers at their offsets from the base, with
// direction and DLAB, the bits of LCR and LSR, and the values this system programs. Everyone who
// touches the registers (the line, the register model, the direct-port backend, the tests)
// takes them from here.
#pragma once
#include <cstdint>

namespace uart_regs {
inline constexpr uint16_t com1 = 0x3F8;  // COM1's base port

//                                  offset     register               access  DLAB
inline constexpr uint16_t rbr = 0;  // receiver buffer        read    clear
inline constexpr uint16_t thr = 0;  // transmitter holding    write   clear
inline constexpr uint16_t dll = 0;  // divisor latch low      r/w     set
inline constexpr uint16_t ier = 1;  // interrupt enable       r/w     clear
inline constexpr uint16_t dlm = 1;  // divisor latch high     r/w     set
inline constexpr uint16_t iir = 2;  // interrupt identity     read
inline constexpr uint16_t fcr = 2;  // FIFO control           write
inline constexpr uint16_t lcr = 3;  // line control           r/w
inline constexpr uint16_t mcr = 4;  // modem control          r/w
inline constexpr uint16_t lsr = 5;  // line status            read
inline constexpr uint16_t msr = 6;  // modem status           read
inline constexpr uint16_t scr = 7;  // scratch                r/w
inline constexpr uint16_t reg_count = 8;

// LCR
inline constexpr uint8_t lcr_word = 0x03;    // word length - 5
inline constexpr uint8_t lcr_stop2 = 0x04;   // 2 stop bits (1.5 with 5-bit words)
inline constexpr uint8_t lcr_parity = 0x08;  // parity enabled
inline constexpr uint8_t lcr_even = 0x10;    // even parity (stick: space)
inline constexpr uint8_t lcr_stick = 0x20;   // stick parity: mark or space
inline constexpr uint8_t lcr_break = 0x40;   // break: the line held at space
inline constexpr uint8_t lcr_dlab = 0x80;    // divisor latch access
// LSR
inline constexpr uint8_t lsr_dr = 0x01;    // data ready: a received byte waits in RBR
inline constexpr uint8_t lsr_thre = 0x20;  // THR empty
inline constexpr uint8_t lsr_temt = 0x40;  // THR and the shift register both empty
// IIR
inline constexpr uint8_t iir_none = 0x01;  // no interrupt pending

inline constexpr uint32_t clock_hz = 1'843'200;   // the PC's UART clock
inline constexpr uint32_t base_baud = clock_hz / 16;  // the speed at divisor 1: 115200
inline constexpr uint16_t divisor_9600 = 0x000C;  // 115200 / 12
inline constexpr uint8_t lcr_8n1 = 0x03;          // 8 data bits, no parity, 1 stop bit
}  // namespace uart_regs
