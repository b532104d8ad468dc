// Real port input and output on COM1's registers: the x86 IN and OUT instructions, once the
// platform has granted those ports (ports/port_grant.h): on Linux and on DOS alike.
#include <chrono>

#include "common/uart_regs.h"
#include "ports/backends.h"
#include "ports/port_grant.h"

namespace {
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr uint16_t first_port = uart_regs::com1, port_count = uart_regs::reg_count;
constexpr uint16_t lsr_port = uart_regs::com1 + uart_regs::lsr;
// A wait polls without pause for as long as an answer normally takes (a character each way at
// 9600 baud, with room); after that it naps between looks, so that a silent target does not
// hold a core. (On DOS, whose console does not sleep, a wait only polls, and the clock is not
// read.)
constexpr auto spin_for = 5ms;
constexpr auto nap = 500us;

uint8_t in_port(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
void out_port(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

class direct_ports final : public port_io {
 public:
  explicit direct_ports(waiter& w) : waiter_(w), naps_(w.sleeps()) {}
  uint8_t in(uint16_t port) override {
    uint8_t v = in_port(port);
    if (!naps_) return v;
    if (port != lsr_port) {
      run_ = false;
      return v;
    }
    auto now = clock_type::now();
    if (!run_ || v != last_) {
      run_ = true;
      last_ = v;
      since_ = now;
    } else if (now - since_ > spin_for) {
      waiter_.wait(no_handle, nap);
    }
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    run_ = false;
    out_port(port, value);
  }
  bool stopped() const override { return false; }  // real ports never stop

 private:
  waiter& waiter_;
  bool naps_;         // the waiter sleeps: a long wait naps between looks
  bool run_ = false;  // in an unbroken run of LSR reads
  uint8_t last_ = 0;
  clock_type::time_point since_{};
};
}  // namespace

fault open_direct_ports(waiter& w, std::unique_ptr<port_io>& out) {
  if (fault f = grant_ports(first_port, port_count)) return f;
  out = std::make_unique<direct_ports>(w);
  return {};
}
