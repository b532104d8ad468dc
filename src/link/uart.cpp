// The line operations on COM1. Both waits poll the keyboard before the UART on every turn,
// so a waiting ESC wins over a ready line; there is no time limit of the system's own. A line
// that has stopped (an adapter unplugged, or tms370-cli's time limit run out) ends a wait at
// once, as ESC would: waiting on it helps nobody. The watchers of the line are told of each
// byte here, where it is sent and taken.
#include "link/uart.h"

#include "common/uart_regs.h"
#include "console/console.h"
#include "console/keys.h"
#include "link/line_watch.h"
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
  tell_emptied(inportb(com_rbr), false);  // drops a waiting byte (or reads DLL if DLAB happens to be set)
  outportb(com_lcr, lcr_dlab);
  outportb(com_dll, static_cast<uint8_t>(divisor_9600 & 0xFF));
  outportb(com_dlm, static_cast<uint8_t>(divisor_9600 >> 8));
  outportb(com_lcr, lcr_8n1);
  if (inportb(com_lsr) & lsr_dr) tell_emptied(inportb(com_rbr), true);
}

// An ESC here gives up the byte itself: nothing is sent, and the target, which waits for it,
// sends nothing either. The exchange then calls recive for the answer that will not come, and
// that wait takes an ESC of its own: so an ESC typed while a byte is being sent costs a second
// ESC, where one typed while an answer is awaited ends the exchange at once.
void transmite(uint8_t data) {
  for (;;) {
    if (kbhit() && getch() == key_esc) return;
    uint8_t status = inportb(com_lsr);
    tell_looked(status);
    // THRE alone would only mean the holding register is free; TEMT says the byte has left.
    if ((status & (lsr_thre | lsr_temt)) == (lsr_thre | lsr_temt)) {
      outportb(com_thr, data);
      tell_sent(data);
      return;
    }
    if (line_stopped()) return;
  }
}

int recive(fault* stop) {
  for (;;) {
    if (kbhit() && getch() == key_esc) {
      if (stop && *stop) *stop = {};
      return -1;
    }
    int rdy = inportb(com_lsr) & lsr_dr;
    if (rdy == 1) {
      int data = inportb(com_rbr);
      tell_received(static_cast<uint8_t>(data));
      return data;
    }
    if (line_stopped()) {
      if (stop) *stop = line_stop();
      return -1;
    }
  }
}
