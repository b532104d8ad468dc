// The serial-device line over a real pseudo-terminal: line settings from the UART registers,
// every byte value both ways, exclusive use, and a device that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/uart.h"
#include "common/waiter.h"
#include "ports/backends.h"
#include "ports/tty_posix.h"
#include "ports/uart8250.h"
#include "support/fake_console.h"
#include "support/installed.h"

namespace {

struct pty_pair {
  int master = -1, slave = -1;
  std::string path;
  pty_pair() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path = name;
  }
  ~pty_pair() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  std::vector<uint8_t> read_master(size_t n) const {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      uint8_t buf[512];
      ssize_t r = ::read(master, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
};

struct tty_test : ::testing::Test {
  pty_pair pty;
  fake_console con;  // the line operations watch the keyboard; the backend knows none
  console_installed console_here{&con};
  no_wait waits;
  std::unique_ptr<far_end> far;
  std::unique_ptr<uart8250> uart;
  std::unique_ptr<ports_installed> ports_here;
  void SetUp() override {
    ASSERT_FALSE(open_serial(pty.path, waits, far));
    uart = std::make_unique<uart8250>(*far);
    ports_here = std::make_unique<ports_installed>(uart.get());
  }
  void TearDown() override { ports_here.reset(); }
  struct termios mode() const {
    struct termios t {};
    tcgetattr(pty.slave, &t);
    return t;
  }
};

TEST_F(tty_test, init_com_sets_the_device_to_9600_8n1_raw_without_flow_control) {
  init_com();
  struct termios t = mode();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_TRUE((t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(tty_test, other_register_values_become_other_line_settings) {
  outportb(0x3FB, 0x80);
  outportb(0x3F8, 0x01);  // 115200
  outportb(0x3F9, 0x00);
  outportb(0x3FB, 0x07);  // 8 bits, 2 stop bits
  struct termios t = mode();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  outportb(0x3FB, 0x80);
  outportb(0x3F8, 0x60);  // 1200
  outportb(0x3FB, 0x03);
  EXPECT_EQ(cfgetospeed(&(t = mode())), B1200);
}

TEST(line_termios, parity_and_word_length_from_lcr) {
  // A pseudo-terminal keeps neither, so these are checked on the settings themselves.
  struct case_ {
    uint8_t lcr;
    tcflag_t size;
    tcflag_t parity;  // PARENB, PARODD, CMSPAR as set
  };
  for (case_ c : {case_{0x03, CS8, 0}, case_{0x02, CS7, 0}, case_{0x00, CS5, 0}, case_{0x0B, CS8, PARENB | PARODD},
                  case_{0x1B, CS8, PARENB}, case_{0x2B, CS8, PARENB | PARODD | CMSPAR}}) {
    struct termios t {};
    t.c_cflag = CRTSCTS | PARODD;
    t.c_iflag = IXON | ICRNL;
    line_termios(t, decode_lcr(12, c.lcr));
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << int(c.lcr);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << int(c.lcr);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(cfgetospeed(&t), B9600);
  }
}

TEST_F(tty_test, every_byte_value_passes_unchanged_both_ways) {
  init_com();
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  for (uint8_t b : all) transmite(b);
  EXPECT_EQ(pty.read_master(256), all);
  ASSERT_EQ(::write(pty.master, all.data(), all.size()), 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(recive(), i);
}

TEST_F(tty_test, bytes_from_before_the_open_are_dropped) {
  pty_pair other;
  const char stale[] = "stale";
  ASSERT_EQ(::write(other.master, stale, 5), 5);
  std::unique_ptr<far_end> f;
  ASSERT_FALSE(open_serial(other.path, waits, f));
  EXPECT_FALSE(f->readable());
}

TEST_F(tty_test, a_second_user_of_the_device_is_refused) {
  std::unique_ptr<far_end> second;
  fault f = open_serial(pty.path, waits, second);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.err, EBUSY);
  EXPECT_NE(f.message().find("Another program has the port open."), std::string::npos) << f.message();
  far.reset();  // released on close
  EXPECT_FALSE(open_serial(pty.path, waits, second));
}

TEST(tty_open, a_missing_device_or_a_file_that_is_no_tty_says_so) {
  std::unique_ptr<far_end> f;
  no_wait waits;
  fault missing = open_serial("/dev/ttyNOSUCH9", waits, f);
  EXPECT_EQ(missing.err, ENOENT);
  EXPECT_NE(missing.message().find("/dev/ttyNOSUCH9: No such file or directory\nSerial devices here:"), std::string::npos)
      << missing.message();
  fault notty = open_serial("/dev/null", waits, f);
  EXPECT_EQ(notty.kind, fault_kind::wrong_kind);
  EXPECT_EQ(notty.message(), "/dev/null: not a serial device");
}

TEST_F(tty_test, a_device_that_goes_away_is_a_silent_line_that_esc_still_cancels) {
  init_com();
  ::close(pty.master);
  pty.master = -1;
  ::close(pty.slave);  // nothing else holds it: a hang-up, as when an adapter is pulled
  pty.slave = -1;
  con.type_after(200, 27);
  EXPECT_EQ(recive(), -1);
  transmite(0x1E);  // no crash, no block
  con.type_after(con.polls() + 200, 27);
  EXPECT_EQ(recive(), -1);
}
// A waiter that sleeps as asked, on the device, and notes each sleep: how long was asked for,
// and when, from the write under test. After `esc_after` sleeps it types ESC instead.
struct nap_log final : waiter {
  using clock = std::chrono::steady_clock;
  struct nap {
    std::chrono::nanoseconds at, most;
  };
  explicit nap_log(fake_console& c) : con(c) {}
  fake_console& con;
  clock::time_point from = clock::now();
  std::vector<nap> naps;
  size_t esc_after = 1000;
  void wait(wait_handle h, std::chrono::nanoseconds most) override {
    naps.push_back({clock::now() - from, most});
    if (naps.size() == esc_after) {
      con.type({27});
      return;
    }
    struct timespec ts {static_cast<time_t>(most.count() / 1000000000), static_cast<long>(most.count() % 1000000000)};
    struct pollfd p {static_cast<int>(h), POLLIN, 0};
    ::ppoll(&p, h == no_handle ? 0 : 1, &ts, nullptr);
  }
};

// While an answer is due the wait sleeps on the device, and the answer ends that sleep at once:
// one sleep for the byte, woken within a few milliseconds of the answer; a silent line sleeps
// long, and costs nothing.
TEST(tty_waits, a_wait_for_an_answer_sleeps_until_the_answer_and_wakes_on_it) {
  using namespace std::chrono_literals;
  pty_pair pty;
  fake_console con;
  console_installed console_here{&con};
  nap_log waits(con);
  std::unique_ptr<far_end> far;
  ASSERT_FALSE(open_serial(pty.path, waits, far));
  uart8250 uart(*far);
  ports_installed ports_here(&uart);
  init_com();
  // The answer comes 20 ms after the byte, from the far side.
  waits.from = nap_log::clock::now();
  transmite(0x1E);
  std::thread target([&] {
    std::this_thread::sleep_for(20ms);
    uint8_t answer = 0x1E;
    ASSERT_EQ(::write(pty.master, &answer, 1), 1);
  });
  int got = recive();
  auto took = nap_log::clock::now() - waits.from;
  target.join();
  EXPECT_EQ(got, 0x1E);
  EXPECT_EQ(pty.read_master(1), std::vector<uint8_t>{0x1E});
  EXPECT_GE(took, 20ms);
  EXPECT_LT(took, 40ms) << "the answer ends the sleep at once";
  EXPECT_LE(waits.naps.size(), 2u) << "a sleep or two for the byte, not naps";
  for (const auto& n : waits.naps) EXPECT_GE(n.most, 50ms) << "a wait that would nap";
  // A target that never answers: the wait sleeps long, until ESC.
  waits.naps.clear();
  waits.esc_after = 3;
  transmite(0x00);
  EXPECT_EQ(recive(), -1);
  ASSERT_EQ(waits.naps.size(), 3u);
  for (const auto& n : waits.naps) EXPECT_GE(n.most, 50ms) << "a silent line must sleep long";
}
}  // namespace
