// A serial device (termios) as the far end of the 8250 model: LCR and the divisor latch become
// the device's line settings, LSR is answered from the driver's queues.
#include "ports/tty_posix.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "console/console.h"
#include "ports/open_line.h"
#include "ports/rx_trigger.h"

namespace {
using namespace std::chrono_literals;

constexpr auto silent_nap = 100ms;      // longest sleep while waiting for a byte or a key
constexpr auto drain_nap = 200us;       // while the last byte is still shifting out
constexpr uint32_t uart_base_baud = 115200;  // 1.8432 MHz / 16

struct rate {
  uint32_t baud;
  speed_t speed;
};

// The nearest standard rate at or below `baud`.
rate rate_for(uint32_t baud) {
  using entry = rate;
  static constexpr entry table[] = {
      {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
      {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200},
  };
  rate best = table[0];
  for (const entry& e : table)
    if (e.baud <= baud) best = e;
  return best;
}

uint32_t baud_for(uint16_t divisor) { return divisor ? uart_base_baud / divisor : 1; }

// One character on the line: start bit, data bits, parity, stop bits.
std::chrono::nanoseconds char_time(uint16_t divisor, uint8_t lcr) {
  unsigned bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
  return std::chrono::nanoseconds(1'000'000'000LL * bits / rate_for(baud_for(divisor)).baud);
}

class tty_line final : public far_end {
 public:
  tty_line(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~tty_line() override {
    rx_trigger_restore();
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  void line(uint16_t divisor, uint8_t lcr) override {
    char_time_ = char_time(divisor, lcr);
    if (hung_) return;
    if (tty_settings(fd_, name_, divisor, lcr)) hung_ = true;  // a line that cannot be set is no line
  }

  bool readable() override {
    if (at_ < have_) return true;
    if (hung_) return false;
    struct pollfd p {fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & POLLIN) {
      ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n > 0) {
        at_ = 0;
        have_ = static_cast<size_t>(n);
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    }
    // The device went away (unplugged, hung up): from now on it is a silent line.
    hung_ = true;
    return false;
  }

  uint8_t read() override { return buf_[at_++]; }

  // The driver's queue empty, then its word on the shift register; but that word may never
  // come (QEMU's FT232 never reports TEMT, a real one only with its next status packet), so
  // one character time after the queue emptied the byte counts as gone all the same.
  bool sent() override {
    if (!pending_ || hung_) return true;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
      drained_ = false;
      return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (!drained_) {
      drained_ = true;
      drained_at_ = now;
    }
    if (lsr_known_ && now - drained_at_ < char_time_) {
      unsigned int lsr = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) {
        if (!(lsr & TIOCSER_TEMT)) return false;
      } else {
        lsr_known_ = false;  // not a UART driver (a pseudo-terminal, some adapters)
      }
    }
    pending_ = false;
    return true;
  }

  void write(uint8_t value) override {
    pending_ = true;
    drained_ = false;
    if (hung_) return;
    for (;;) {
      ssize_t w = ::write(fd_, &value, 1);
      if (w == 1) return;
      if (w < 0 && errno == EINTR) continue;
      hung_ = true;
      return;
    }
  }

  void idle() override {
    if (hung_) wait_input(no_handle, silent_nap);
    else if (pending_) wait_input(no_handle, drain_nap);
    else wait_input(fd_, silent_nap);
  }

 private:
  int fd_;
  std::string name_;
  uint8_t buf_[256];
  size_t at_ = 0, have_ = 0;
  bool pending_ = false;  // a byte was written and has not been seen to leave
  bool lsr_known_ = true;
  bool hung_ = false;
  bool drained_ = false;  // the driver's queue has been seen empty since the last write
  std::chrono::steady_clock::time_point drained_at_{};
  std::chrono::nanoseconds char_time_ = char_time(12, 0x03);
};

// The terminal the program itself runs in: its controlling terminal (/dev/tty, whatever its
// name) or the device behind its standard input, output or error.
bool own_terminal(int fd) {
  if (tcgetpgrp(fd) >= 0) return true;
  struct stat dev;
  if (fstat(fd, &dev) != 0) return false;
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st;
    if (isatty(std_fd) && fstat(std_fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev) return true;
  }
  return false;
}

fault open_refused(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return refused_fault(device, err,
                           "Serial devices belong to the group dialout: sudo usermod -aG dialout $USER, "
                           "then log in again.");
    case EBUSY:
      return refused_fault(device, err, "Another program has the port open.");
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return refused_fault(device, err, "Serial devices here: " + serial_devices_present() +
                                            "\nSet TMS370_LINE to one of them (or to sim).");
    default:
      return refused_fault(device, err);
  }
}
}  // namespace

std::string serial_devices_present() {
  std::string list;
  for (const char* pattern : {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/serial/by-id/*"}) {
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        if (!list.empty()) list += " ";
        list += g.gl_pathv[i];
      }
    }
    globfree(&g);
  }
  return list.empty() ? "none" : list;
}

void line_termios(struct termios& t, uint16_t divisor, uint8_t lcr) {
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[lcr & 0x03] | CLOCAL | CREAD;
  if (lcr & 0x04) t.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t.c_cflag |= PARENB;
    if (!(lcr & 0x10)) t.c_cflag |= PARODD;
    if (lcr & 0x20) t.c_cflag |= CMSPAR;  // stick parity
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  speed_t s = rate_for(baud_for(divisor)).speed;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
}

fault tty_settings(int fd, const std::string& name, uint16_t divisor, uint8_t lcr) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return refused_fault(name, errno);
  line_termios(t, divisor, lcr);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return refused_fault(name, errno);
  ioctl(fd, (lcr & 0x40) ? TIOCSBRK : TIOCCBRK);
  return {};
}

fault open_serial(const std::string& device, std::unique_ptr<far_end>& out) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_refused(device, errno);
  auto give_up = [&](fault f) {
    ::close(fd);
    return f;
  };
  if (!isatty(fd)) return give_up(usage_fault(device, "not a serial device"));
  // Set up as the line, it would be switched to 9600 baud raw under the menu's own feet.
  if (own_terminal(fd))
    return give_up(usage_fault(device, "this is the terminal tms370 runs in, not a line to the target; "
                                       "set TMS370_LINE to the serial device (or to sim)"));
  // TIOCEXCL keeps other users' opens out; the lock also keeps out root and a second tms370.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return give_up(errno == EWOULDBLOCK ? open_refused(device, EBUSY) : refused_fault(device, errno));
  if (ioctl(fd, TIOCEXCL) != 0) return give_up(refused_fault(device, errno));
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return give_up(refused_fault(device, errno));
  if (fault f = tty_settings(fd, device, 12, 0x03)) return give_up(f);
  tcflush(fd, TCIOFLUSH);  // nothing from before the open counts
  // Low latency takes a USB adapter's answer delay from 16 ms to 1 ms; silently best effort.
  struct serial_struct ss {};
  if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
  }
  rx_trigger_take(fd);
  out = std::make_unique<tty_line>(fd, device);
  return {};
}
