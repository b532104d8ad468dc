// COM port names and the errors of opening one, on Windows; and the waits on a real one.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "link/exchange.h"
#include "ports/uart8250.h"
#include "support/fake_console.h"
#include "support/installed.h"

#include "common/waiter.h"
#include "wiring/open_line.h"
#include "ports/backends.h"

namespace {
TEST(com_win32, a_read_waits_far_longer_than_a_timer_tick) {
  EXPECT_GE(com_read_wait_ms(), 1000ul) << "a wait for an answer would end on a timer's tick";
}

TEST(com_win32, com_names_use_the_device_namespace_form) {
  EXPECT_EQ(com_device(1), "\\\\.\\COM1");
  EXPECT_EQ(com_device(10), "\\\\.\\COM10");
}

TEST(com_win32, a_missing_port_says_which_ports_exist) {
  std::unique_ptr<far_end> f;
  no_wait waits;
  fault missing = open_serial("\\\\.\\COM199", waits, f);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing.message().find("COM ports here:"), std::string::npos) << missing.message();
  EXPECT_EQ(missing.cause, fault_cause::missing);  // the kind, whatever words Windows has for it
}

TEST(com_win32, unknown_lines_name_the_device_they_tried) {
  wired_line l;
  no_wait waits;
  fault f = open_line("COM198", waits, l);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.name, "COM198 (\\\\.\\COM198)");  // as typed first, then the device it means
}
}  // namespace

// On a real COM port (TMS370_TEST_COM names it; the Wine test maps COM1 to a paced
// tms370-target): a wait for an answer sleeps on the read of the byte itself, never on a
// time-out shorter than a system timer's tick (15.6 ms), and a byte costs about one wait.
namespace {
struct recording_waiter final : waiter {
  struct one {
    wait_handle h;
    std::chrono::nanoseconds most;
  };
  std::vector<one> waits;
  void wait(wait_handle h, std::chrono::nanoseconds most) override {
    waits.push_back({h, most});
    if (h != no_handle) WaitForSingleObject(reinterpret_cast<HANDLE>(h), static_cast<DWORD>(most.count() / 1000000));
    else Sleep(static_cast<DWORD>(most.count() / 1000000));
  }
};

constexpr int addresses = 16;

// Reads `addresses` addresses through the COM port that TMS370_TEST_COM names, with `w` as its
// waiter; false (skipped) where none is named.
bool read_frames(waiter& w) {
  const char* port = std::getenv("TMS370_TEST_COM");
  if (!port || !*port) return false;
  std::unique_ptr<far_end> line_end;
  EXPECT_FALSE(open_serial(com_device(std::atoi(port + 3)), w, line_end));
  if (!line_end) return true;
  uart8250 uart(*line_end);
  fake_console con;
  ports_installed here{&uart};
  console_installed keys{&con};
  for (int a = 0; a < addresses; ++a) {
    EXPECT_TRUE(send_adr(static_cast<uint16_t>(0x1E00 + a))) << a;
    uint8_t byte = 0;
    EXPECT_TRUE(fetch_byte(byte)) << a;
  }
  return true;
}

TEST(com_port_waits, a_wait_for_an_answer_sleeps_on_the_byte_and_on_no_short_time_out) {
  recording_waiter w;
  if (!read_frames(w)) GTEST_SKIP() << "no COM port named in TMS370_TEST_COM";
  ASSERT_FALSE(w.waits.empty()) << "a paced line is waited on";
  for (const auto& one : w.waits) {
    EXPECT_NE(one.h, no_handle) << "a wait on a timer alone";
    EXPECT_GE(one.most, std::chrono::milliseconds(16)) << "a time-out shorter than a timer tick";
  }
  EXPECT_LE(w.waits.size(), static_cast<size_t>(2 * 4 * addresses)) << "at most two waits a byte";
}

// Where no key can end a wait (tms370-cli), the port's own read is the wait: the waiter is never
// asked to sleep on the port, and the frames come back whole.
struct keyless_waiter final : waiter {
  size_t on_handle = 0;
  void wait(wait_handle h, std::chrono::nanoseconds most) override {
    if (h != no_handle) ++on_handle;
    Sleep(static_cast<DWORD>(most.count() / 1000000));
  }
  bool waits_in_reads() const override { return true; }
};

TEST(com_port_waits, with_no_keys_to_watch_the_read_of_the_port_is_the_wait) {
  keyless_waiter w;
  if (!read_frames(w)) GTEST_SKIP() << "no COM port named in TMS370_TEST_COM";
  EXPECT_EQ(w.on_handle, 0u) << "a sleep on the port where its read would do";
}

// What waits in the port from before it was opened (an answer a run before left behind) is
// thrown away at the open: the first answer of a new run is the target's echo of its byte; with
// an overlapped port and with a plain one alike.
struct keyless_no_wait final : waiter {
  void wait(wait_handle, std::chrono::nanoseconds) override {}
  bool waits_in_reads() const override { return true; }
};

TEST(com_port_waits, what_waits_in_the_port_before_it_opens_is_never_an_answer) {
  const char* port = std::getenv("TMS370_TEST_COM");
  if (!port || !*port) GTEST_SKIP() << "no COM port named in TMS370_TEST_COM";
  fake_console con;
  console_installed keys{&con};
  no_wait keyed;
  keyless_no_wait keyless;
  for (waiter* w : {static_cast<waiter*>(&keyed), static_cast<waiter*>(&keyless)}) {
    waiter& waits = *w;
    {
      // A whole read frame sent and its four answers left unread in the port.
      std::unique_ptr<far_end> before;
      ASSERT_FALSE(open_serial(com_device(std::atoi(port + 3)), waits, before));
      for (uint8_t b : {uint8_t{0x1E}, uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x0F}}) before->write(b);
      Sleep(100);
    }
    std::unique_ptr<far_end> line_end;
    ASSERT_FALSE(open_serial(com_device(std::atoi(port + 3)), waits, line_end));
    uart8250 uart(*line_end);
    ports_installed here{&uart};
    exchange_result r = send_adr(0x1E05);
    EXPECT_TRUE(r) << "an answer from before was taken: position " << r.position << ", answer 0x" << std::hex
                   << int(r.answer) << (w == &keyless ? " (a plain port)" : " (an overlapped port)");
    uint8_t byte = 0;
    EXPECT_TRUE(fetch_byte(byte)) << "the frame is finished, so that the loader is in step for the next round";
  }
}
}  // namespace

