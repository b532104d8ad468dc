// The line operations on COM1. Both waits poll the keyboard before the UART on every turn,
// so a waiting ESC wins over a ready line; there is no time limit. A line that has gone (an
// adapter unplugged) ends a wait at once, as ESC would: waiting on it helps nobody.
#include "link/uart.h"

#include "common/uart_regs.h"
#include "console/console.h"
#include "console/keys.h"
#include "ports/port_io.h"

namespace {
using namespace uart_regs;
// COM1's registers, as the line uses them.
constexpr uint16_t com_rbr = com1 + rbr;
constexpr uint16_t com_thr = com1 + thr;
constexpr uint16_t com_dll = com1 + dll;
constexpr uint16_t com_dlm = com1 + dlm;
constexpr uint16_t com_lcr = com1 + lcr;
constexpr uint16_t com_lsr = com1 + lsr;
}  // namespace

void init_com() {
  inportb(com_rbr);  // drops a waiting byte (or reads DLL if DLAB happens to be set)
  outportb(com_lcr, lcr_dlab);
  outportb(com_dll, static_cast<uint8_t>(divisor_9600 & 0xFF));
  outportb(com_dlm, static_cast<uint8_t>(divisor_9600 >> 8));
  outportb(com_lcr, lcr_8n1);
  if (inportb(com_lsr) & lsr_dr) inportb(com_rbr);
}

void transmite(uint8_t data) {
  for (;;) {
    if (kbhit() && getch() == key_esc) return;
    uint8_t status = inportb(com_lsr);
    // THRE alone would only mean the holding register is free; TEMT says the byte has left.
    if ((status & (lsr_thre | lsr_temt)) == (lsr_thre | lsr_temt)) {
      outportb(com_thr, data);
      return;
    }
    if (line_down()) return;
  }
}

int recive() {
  for (;;) {
    if (kbhit() && getch() == key_esc) return -1;
    int rdy = inportb(com_lsr) & lsr_dr;
    if (rdy == 1) {
      int data = inportb(com_rbr);
      return data;
    }
    if (line_down()) return -1;
  }
}
