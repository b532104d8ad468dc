// A serial device (termios) as the far end of the 8250 model: the decoded line settings become
// the device's, LSR is answered from what the device has delivered and from its driver's queue.
#include "ports/tty_posix.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>

#include "ways_out/last_words.h"
#include "common/own_terminal.h"
#include "ports/backends.h"
#include "ports/rx_trigger.h"
#include "ports/serial_driver.h"
#include "ports/tx_drain.h"

namespace {
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The longest sleep of a wait: it ends at once when the answer (or a key) comes, so this only
// bounds how late a wait notices what no descriptor says (a byte that has left the driver).
constexpr auto silent_nap = 100ms;
// Where the waiter lets the wait be the device's own read (waiter::waits_in_reads), termios
// returns it with the first byte, or after this many tenths of a second with none (VMIN 0), so
// that the waits above it still see the time limit. One tenth is the least a timed read waits.
constexpr cc_t read_tenths = 1;

// The device's own settings as the open found them, put back when it closes and on every way
// out, as terminal programs do: a device named by mistake (another session's terminal) is left
// as it was. One line per process; plain storage, for a signal handler.
int kept_fd = -1;
struct termios kept_termios;
volatile sig_atomic_t termios_kept = 0;

void give_back_settings() {
  if (!termios_kept) return;
  termios_kept = 0;
  tcsetattr(kept_fd, TCSANOW, &kept_termios);
}

void keep_settings(int fd) {
  if (termios_kept || tcgetattr(fd, &kept_termios) != 0) return;
  kept_fd = fd;
  termios_kept = 1;
  add_last_word(last_word_slot::line_settings, give_back_settings);
}

// The nearest standard rate at or below `baud`.
speed_t speed_for(uint32_t baud) {
  struct entry {
    uint32_t baud;
    speed_t speed;
  };
  static constexpr entry table[] = {
      {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
      {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200},
  };
  speed_t best = table[0].speed;
  for (const entry& e : table)
    if (e.baud <= baud) best = e.speed;
  return best;
}

class tty_far final : public far_end {
 public:
  // `blocking`: the device was set for blocking reads of read_tenths (waiter::waits_in_reads),
  // and a wait is a read of the device itself.
  tty_far(int fd, std::string name, waiter& w, bool blocking)
      : fd_(fd), name_(std::move(name)), waiter_(w), blocking_(blocking) {}
  ~tty_far() override {
    rx_trigger_restore();
    low_latency_restore();
    ioctl(fd_, TIOCNXCL);
    close_tty(fd_);
  }

  void apply(const line_settings& s) override {
    char_time_ = s.char_time();
    if (stopped_) return;
    // A line that cannot be set is no line.
    if (fault f = tty_settings(fd_, name_, s, blocking_ ? read_tenths : 0)) stop_with(f);
  }

  fault stop() const override { return stopped_ ? why_ : fault{}; }

  // Once a look has found nothing, or has taken all the driver held (fewer bytes than it asked
  // for), the looks that follow before the next wait or write take that answer: the model looks
  // at LSR three times before it lets a wait begin, and those looks cost no system call; the
  // wait itself ends at once on a byte that came meanwhile. So between an answer and the next
  // byte there is nothing but the read of the answer.
  bool readable() override {
    if (at_ < have_) return true;
    if (stopped_ || known_empty_) return false;
    if (blocking_) {
      // A read would wait: the driver's count says whether one would find a byte.
      int queued = 0;
      if (ioctl(fd_, FIONREAD, &queued) != 0) {
        stop_with(refused_fault(name_, errno));
        return false;
      }
      if (queued <= 0) {
        known_empty_ = true;
        return false;
      }
    }
    return take(::read(fd_, buf_, sizeof buf_));
  }

  uint8_t read() override { return buf_[at_++]; }

  // Asked of the driver only while a byte is on its way (tx_drain has the rule), and not within
  // the first character time after the write, when it cannot have left yet.
  bool sent() override {
    if (stopped_ || !drain_.pending) return true;
    if (clock_type::now() - wrote_at_ < char_time_) return false;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = -1;
    return drain_.left(queued, [this] { return shift_register_empty(fd_); }, clock_type::now(), char_time_);
  }

  void write(uint8_t value) override {
    drain_.wrote();
    wrote_at_ = clock_type::now();
    // Its answer cannot be there yet: the first look at the device after a write is the wait's,
    // which ends at once where a byte came meanwhile.
    known_empty_ = true;
    if (stopped_) return;
    for (int full = 0;;) {
      ssize_t w = ::write(fd_, &value, 1);
      if (w == 1) return;
      if (w < 0 && errno == EINTR) continue;
      // A full output queue, with one byte under way at a time: the device is stuck if it does
      // not take this one within a while.
      if (w < 0 && errno == EAGAIN && ++full < 2) {
        struct pollfd p {fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (w < 0 && errno == EAGAIN) {
        stop_with(refused_fault(name_, errno, "the driver would not take a byte"));
        return;
      }
      stop_with(refused_fault(name_, w < 0 ? errno : EIO));
      return;
    }
  }

  void idle() override {
    known_empty_ = false;  // whatever is looked at after this wait is asked of the device again
    if (stopped_) {
      waiter_.wait(no_handle, silent_nap);
      return;
    }
    if (blocking_) {
      // The read is the wait, for an answer and for a byte still leaving alike: the answer ends
      // it and says the byte has left (tx_drain::received); without one it ends within
      // read_tenths, or on a key.
      if (!waiter_.begin_read(std::chrono::milliseconds(100 * read_tenths))) {
        // Which ends at once on the key, or when it is settled, or when the time limit is due.
        waiter_.wait(fd_, silent_nap);
        return;
      }
      ssize_t n = ::read(fd_, buf_, sizeof buf_);
      waiter_.end_read();
      if (n != 0) {
        take(n);
        return;
      }
      // No byte within the tenth, or a device that has hung up, which reads as the end of input
      // too: only a look tells them apart.
      struct pollfd p {fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        stop_with(refused_fault(name_, EIO));
      known_empty_ = true;
      return;
    }
    // Asleep until the answer, a key or the line's end wakes it. A byte still leaving the driver
    // says nothing a descriptor can wait on; but in stop-and-wait its answer comes after it, and
    // the answer ends this sleep and tells it has left (tx_drain::received).
    waiter_.wait(fd_, silent_nap);
  }

 private:
  // What a read of the device returned: bytes, nothing yet, or the device gone.
  bool take(ssize_t n) {
    if (n > 0) {
      at_ = 0;
      have_ = static_cast<size_t>(n);
      known_empty_ = have_ < sizeof buf_;
      drain_.received();
      return true;
    }
    if (n < 0 && errno == EAGAIN) known_empty_ = true;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    // The device went away (unplugged, hung up): from now on it is a silent line. A hang-up
    // reads as the end of input.
    stop_with(refused_fault(name_, n < 0 ? errno : EIO));
    return false;
  }

  void stop_with(fault f) {
    if (stopped_) return;
    stopped_ = true;
    why_ = with_cause(std::move(f), fault_cause::gone);
  }

  int fd_;
  std::string name_;
  waiter& waiter_;
  bool blocking_;
  uint8_t buf_[256];
  size_t at_ = 0, have_ = 0;
  tx_drain drain_;
  bool stopped_ = false;
  fault why_;
  bool known_empty_ = false;  // a look found nothing since the last wait or write
  clock_type::time_point wrote_at_{};  // the last write, from which its answer is due
  std::chrono::nanoseconds char_time_ = line_9600_8n1().char_time();
};

// The refusal with its cause; what to do about it is each program's to say, naming what the
// user used (--line or TMS370_LINE).
fault open_refused(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM: {
      std::string advice = permission_advice(device);
      if (!advice.empty()) advice[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(advice[0])));
      return with_cause(refused_fault(device, err, advice.empty() ? "" : advice + "."), fault_cause::denied);
    }
    case EBUSY:
      return with_cause(refused_fault(device, err, "Another program has the port open."), fault_cause::busy);
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return with_cause(refused_fault(device, err, "Serial devices here: " + serial_devices_present()),
                        fault_cause::missing);
    default:
      return refused_fault(device, err);
  }
}
}  // namespace

std::string permission_advice(const std::string& node) {
  struct stat st;
  if (stat(node.c_str(), &st) != 0) return "";
  bool group_may = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  if (group_may && st.st_gid != 0) {
    const struct group* g = getgrgid(st.st_gid);
    std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    return "the group " + name + " may open it: sudo usermod -aG " + name + " $USER, then log in again";
  }
  const struct passwd* p = getpwuid(st.st_uid);
  std::string owner = p ? p->pw_name : std::to_string(st.st_uid);
  return "only its owner " + owner + (group_may ? " and the group root" : "") +
         " may open it: a udev rule can give it a group of users (an adapter's own, or dialout; see "
         "doc/ports.md)";
}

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

void line_termios(struct termios& t, const line_settings& s, cc_t read_tenths) {
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
  const tcflag_t stick = stick_parity_flag();
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | stick | CRTSCTS);
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[s.data_bits - 5] | CLOCAL | CREAD;
  if (s.two_stop) t.c_cflag |= CSTOPB;
  switch (s.parity) {
    case parity_kind::none: break;
    case parity_kind::odd: t.c_cflag |= PARENB | PARODD; break;
    case parity_kind::even: t.c_cflag |= PARENB; break;
    case parity_kind::mark: t.c_cflag |= PARENB | stick | PARODD; break;
    case parity_kind::space: t.c_cflag |= PARENB | stick; break;
  }
  t.c_cc[VMIN] = read_tenths ? 0 : 1;
  t.c_cc[VTIME] = read_tenths;
  speed_t speed = speed_for(s.baud());
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

fault tty_settings(int fd, const std::string& name, const line_settings& s, cc_t read_tenths) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return refused_fault(name, errno);
  line_termios(t, s, read_tenths);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return refused_fault(name, errno);
  ioctl(fd, s.brk ? TIOCSBRK : TIOCCBRK);
  return {};
}

fault open_tty(const std::string& device, int& fd_out) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_refused(device, errno);
  auto give_up = [&](fault f) {
    ::close(fd);
    return f;
  };
  if (!isatty(fd)) return give_up(with_cause(wrong_kind_fault(device, "not a serial device"), fault_cause::not_serial));
  if (is_pty_master(fd))
    return give_up(with_cause(wrong_kind_fault(device, "a pseudo-terminal's master side, not a serial device"),
                              fault_cause::not_serial));
  // Set up as the line, it would be switched to 9600 baud raw under the menu's own feet.
  if (own_terminal(fd))
    return give_up(with_cause(wrong_kind_fault(device, "the terminal this program runs in, not a line to the target"),
                              fault_cause::own_terminal));
  // The lock keeps out a second tms370, and root, whom TIOCEXCL lets through.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return give_up(errno == EWOULDBLOCK ? open_refused(device, EBUSY) : refused_fault(device, errno));
  keep_settings(fd);
  if (fault f = tty_settings(fd, device, line_9600_8n1())) {
    close_tty(fd);
    return f;
  }
  tcflush(fd, TCIOFLUSH);  // nothing from before the open counts
  fd_out = fd;
  return {};
}

void close_tty(int fd) {
  if (termios_kept && kept_fd == fd) {
    give_back_settings();
    drop_last_word(last_word_slot::line_settings, give_back_settings);
  }
  ::close(fd);
}

fault open_serial(const std::string& device, waiter& w, std::unique_ptr<far_end>& out) {
  int fd = -1;
  if (fault f = open_tty(device, fd)) return f;
  // TIOCEXCL keeps other users' opens out while the program runs.
  if (ioctl(fd, TIOCEXCL) != 0) {
    int e = errno;
    close_tty(fd);
    return refused_fault(device, e);
  }
  const bool blocking = w.waits_in_reads();
  if (blocking) {
    int flags = fcntl(fd, F_GETFL);
    fault f = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
                  ? refused_fault(device, errno)
                  : tty_settings(fd, device, line_9600_8n1(), read_tenths);
    if (f) {
      close_tty(fd);
      return f;
    }
  }
  ask_low_latency(fd);
  rx_trigger_take(fd);
  out = std::make_unique<tty_far>(fd, device, w, blocking);
  return {};
}
