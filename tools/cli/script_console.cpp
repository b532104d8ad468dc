// script_console and timed_port.
#include "cli/script_console.h"

#include <cstdlib>

#include "common/uart_regs.h"
#include "console/keys.h"

namespace {
// Turns silence on the line into an ESC key. timed_port passes each write on and re-arms the
// deadline for data bytes; wait() sleeps no further than that deadline, and once hit() finds it
// passed, get() supplies the ESC.
constexpr uint16_t thr_port = uart_regs::com1 + uart_regs::thr;
constexpr uint16_t lcr_port = uart_regs::com1 + uart_regs::lcr;
}  // namespace

void script_console::arm() {
  timed_out_ = false;
  deadline_ = limit_.count() ? clock::now() + limit_ : clock::time_point::max();
}

bool script_console::hit() {
  if (clock::now() < deadline_) return false;
  timed_out_ = true;
  return true;
}

int script_console::get() { return key_esc; }

void script_console::end(int status) { std::exit(status); }

void script_console::wait(wait_handle h, std::chrono::nanoseconds most) {
  if (deadline_ != clock::time_point::max()) {
    auto left = deadline_ - clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;
    if (left < most) most = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
  }
  sleep_on(h, most);
}

void timed_port::out(uint16_t port, uint8_t value) {
  inner_.out(port, value);
  if (port == lcr_port) dlab_ = value & uart_regs::lcr_dlab;  // known from the writes: no extra look
  // While DLAB is set this port address reaches the divisor latch, so such a write sends no byte
  // and must not restart the limit.
  if (port == thr_port && !dlab_) con_.arm();
}
