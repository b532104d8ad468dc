// Real port input and output on COM1's registers: x86 IN/OUT after the kernel has granted
// access to exactly those ports (ioperm).
#include <sys/io.h>

#include <cerrno>
#include <chrono>

#include "common/uart_regs.h"
#include "ports/backends.h"

namespace {
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr uint16_t first_port = uart_regs::com1, port_count = uart_regs::reg_count;
constexpr uint16_t lsr_port = uart_regs::com1 + uart_regs::lsr;
// A wait polls without pause for as long as an answer normally takes (a character each way at
// 9600 baud, with room); after that it naps between looks, so that a silent target does not
// hold a core.
constexpr auto spin_for = 5ms;
constexpr auto nap = 500us;

class direct_ports final : public port_io {
 public:
  explicit direct_ports(waiter& w) : waiter_(w) {}
  uint8_t in(uint16_t port) override {
    uint8_t v = inb(port);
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
    outb(value, port);
  }

 private:
  waiter& waiter_;
  bool run_ = false;  // in an unbroken run of LSR reads
  uint8_t last_ = 0;
  clock_type::time_point since_{};
};

std::string hint_for(int err) {
  switch (err) {
    case EPERM:
      return "Port access needs root (CAP_SYS_RAWIO) and a kernel that is not locked down. Run as root, "
             "release the port from the kernel's serial driver (setserial /dev/ttyS0 uart none), or use "
             "the serial device instead: TMS370_LINE=/dev/ttyS0";
    case ENOSYS:
      return "This kernel was built without port access for programs. Use the serial device instead: "
             "TMS370_LINE=/dev/ttyS0";
    default:
      return "Use the serial device instead: TMS370_LINE=/dev/ttyS0";
  }
}
}  // namespace

fault open_direct_ports(waiter& w, std::unique_ptr<port_io>& out) {
  if (ioperm(first_port, port_count, 1) != 0) {
    int e = errno;
    return refused_fault("ports 0x3F8-0x3FF", e, hint_for(e));
  }
  out = std::make_unique<direct_ports>(w);
  return {};
}
