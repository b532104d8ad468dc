// decode_lcr and the character time, from the 8250's datasheet.
#include "common/line_settings.h"

#include "common/uart_regs.h"

using namespace uart_regs;

line_settings decode_lcr(uint16_t divisor, uint8_t lcr) {
  line_settings s;
  s.divisor = divisor ? divisor : 65536;
  s.data_bits = 5 + (lcr & lcr_word);
  if (!(lcr & lcr_parity)) s.parity = parity_kind::none;
  else if (lcr & lcr_stick) s.parity = (lcr & lcr_even) ? parity_kind::space : parity_kind::mark;
  else s.parity = (lcr & lcr_even) ? parity_kind::even : parity_kind::odd;
  s.two_stop = (lcr & lcr_stop2) != 0;
  s.brk = (lcr & lcr_break) != 0;
  return s;
}

line_settings line_9600_8n1() { return decode_lcr(divisor_9600, lcr_8n1); }

uint32_t line_settings::baud() const { return base_baud / divisor; }

std::chrono::nanoseconds line_settings::char_time() const {
  // Half bits count as whole ones here: the 1.5 stop bits of a 5-bit word take 2.
  unsigned bits = 1 + static_cast<unsigned>(data_bits) + (parity == parity_kind::none ? 0 : 1) + (two_stop ? 2 : 1);
  // bits * 16 * divisor periods of the UART clock, in nanoseconds.
  return std::chrono::nanoseconds(static_cast<long long>(bits) * 16 * divisor * 1'000'000'000LL / clock_hz);
}
