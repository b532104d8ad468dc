// The 8250 register model. Ports outside base..base+7 read as 0xFF and ignore writes, as an
// empty ISA address does.
#include "ports/uart8250.h"

using namespace uart_regs;

uint8_t uart8250::status() {
  uint8_t s = 0;
  if (far_.readable()) s |= lsr_dr;
  if (far_.sent()) s |= lsr_thre | lsr_temt;
  return s;
}

uint8_t uart8250::in(uint16_t port) {
  uint16_t off = static_cast<uint16_t>(port - base_);
  if (port < base_ || off > scr) return 0xFF;
  bool dlab = lcr_ & lcr_dlab;
  if (off != lsr) {
    last_lsr_ = -1;
    same_lsr_ = 0;
  }
  switch (off) {
    case rbr:
      if (dlab) return dll_;
      if (far_.readable()) rbr_ = far_.read();
      return rbr_;  // with nothing received, the last byte stays in the register
    case ier: return dlab ? dlm_ : ier_;
    case iir: return iir_none;
    case lcr: return lcr_;
    case mcr: return mcr_;
    case lsr: {
      uint8_t s = status();
      // The third-look rule (port_io.h): a third look in a row that finds nothing changed means
      // the caller is polling a wait; the far end sleeps until something may have, then we look
      // again. Two looks are not enough: init_com's last read and transmite's first can follow
      // each other directly.
      if (s == last_lsr_) {
        if (same_lsr_ < 2) ++same_lsr_;
        if (same_lsr_ == 2) {
          far_.idle();
          s = status();
        }
      } else {
        same_lsr_ = 0;
      }
      last_lsr_ = s;
      return s;
    }
    case msr: return 0;
    default: return scr_;
  }
}

void uart8250::out(uint16_t port, uint8_t value) {
  uint16_t off = static_cast<uint16_t>(port - base_);
  if (port < base_ || off > scr) return;
  last_lsr_ = -1;
  same_lsr_ = 0;
  bool dlab = lcr_ & lcr_dlab;
  switch (off) {
    case thr:
      if (dlab) dll_ = value;
      else far_.write(value);
      break;
    case ier:
      if (dlab) dlm_ = value;
      else ier_ = value & 0x0F;
      break;
    case fcr: break;  // an 8250 has no FIFO
    case lcr:
      lcr_ = value;
      if (!(value & lcr_dlab)) far_.apply(decode_lcr(divisor_latch(), value));
      break;
    case mcr: mcr_ = value & 0x1F; break;
    case lsr: case msr: break;  // read-only here
    default: scr_ = value; break;
  }
}
