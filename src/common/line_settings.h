// What the divisor latch and LCR mean for the wire: speed, word, parity, stop bits, break. Each
// backend applies the decoded settings in its own terms (termios, a DCB, the simulated pacing).
#pragma once
#include <chrono>
#include <cstdint>

enum class parity_kind { none, odd, even, mark, space };

struct line_settings {
  uint32_t divisor = 0;  // 1..65536 (a latch of 0 counts as 65536 on an 8250)
  int data_bits = 8;     // 5..8
  parity_kind parity = parity_kind::none;
  bool two_stop = false;  // 2 stop bits; 1.5 with 5 data bits
  bool brk = false;       // break: the line held at space

  // Bits per second, rounded down: 115200 / divisor.
  uint32_t baud() const;
  // One character on the wire: start bit, data bits, parity, stop bits.
  std::chrono::nanoseconds char_time() const;
};

line_settings decode_lcr(uint16_t divisor, uint8_t lcr);
// What the line is set up to: 9600 baud, 8 data bits, no parity, 1 stop bit.
line_settings line_9600_8n1();
