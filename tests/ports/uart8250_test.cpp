// The 8250 register model against a far end that the test drives.
#include "ports/uart8250.h"

#include <gtest/gtest.h>

#include <deque>

namespace {
struct test_far : far_end {
  std::deque<uint8_t> incoming;
  std::vector<uint8_t> outgoing;
  std::vector<line_settings> settings;
  bool done = true;
  int idles = 0;
  void apply(const line_settings& s) override { settings.push_back(s); }
  bool readable() override { return !incoming.empty(); }
  uint8_t read() override {
    uint8_t v = incoming.front();
    incoming.pop_front();
    return v;
  }
  bool sent() override { return done; }
  void write(uint8_t v) override { outgoing.push_back(v); }
  void idle() override { ++idles; }
};

TEST(uart8250, the_divisor_latch_sits_behind_dlab_and_reaches_the_line_with_lcr) {
  test_far far;
  uart8250 u(far);
  u.out(0x3FB, 0x80);
  u.out(0x3F8, 0x0C);
  u.out(0x3F9, 0x00);
  EXPECT_TRUE(far.outgoing.empty());  // DLL, not THR
  EXPECT_TRUE(far.settings.empty());
  EXPECT_EQ(u.in(0x3F8), 0x0C);
  u.out(0x3FB, 0x03);
  ASSERT_EQ(far.settings.size(), 1u);
  EXPECT_EQ(far.settings[0].divisor, 12u);
  EXPECT_EQ(far.settings[0].data_bits, 8);
  u.out(0x3F9, 0x05);  // IER now, not DLM
  EXPECT_EQ(u.divisor_latch(), 12);
}

TEST(uart8250, port_0x3f9_reads_dlm_behind_dlab_and_ier_without) {
  test_far far;
  uart8250 u(far);
  u.out(0x3F9, 0x05);  // IER
  u.out(0x3FB, 0x80);
  u.out(0x3F9, 0x01);  // DLM
  EXPECT_EQ(u.in(0x3F9), 0x01);
  u.out(0x3FB, 0x03);
  EXPECT_EQ(u.in(0x3F9), 0x05);
  EXPECT_EQ(u.divisor_latch() >> 8, 0x01);
}

TEST(uart8250, lsr_shows_dr_thre_and_temt_from_the_line) {
  test_far far;
  uart8250 u(far);
  EXPECT_EQ(u.in(0x3FD), 0x60);
  far.incoming = {0xAB};
  far.done = false;
  EXPECT_EQ(u.in(0x3FD), 0x01);
  EXPECT_EQ(u.in(0x3F8), 0xAB);
  EXPECT_EQ(u.in(0x3F8), 0xAB);  // nothing new: the register keeps its last byte
  u.out(0x3F8, 0x42);
  EXPECT_EQ(far.outgoing, std::vector<uint8_t>{0x42});
}

TEST(uart8250, a_run_of_unchanged_lsr_reads_lets_the_line_sleep) {
  test_far far;
  uart8250 u(far);
  u.in(0x3FD);
  u.in(0x3FD);
  EXPECT_EQ(far.idles, 0);  // two looks never sleep: a set-up read may precede a send
  u.in(0x3FD);
  u.in(0x3FD);
  EXPECT_EQ(far.idles, 2);
  u.in(0x3F8);
  u.in(0x3FD);
  u.in(0x3FD);
  EXPECT_EQ(far.idles, 2);  // another register in between starts afresh
  far.incoming = {1};
  u.in(0x3FD);
  EXPECT_EQ(far.idles, 2);  // a change starts afresh too
}

TEST(uart8250, other_registers_are_kept_and_ports_outside_read_as_ff) {
  test_far far;
  uart8250 u(far);
  u.out(0x3FF, 0x5A);
  EXPECT_EQ(u.in(0x3FF), 0x5A);
  EXPECT_EQ(u.in(0x3FA) & 0x01, 0x01);  // no interrupt pending
  EXPECT_EQ(u.in(0x2F8), 0xFF);
  u.out(0x2F8, 0x11);
  EXPECT_TRUE(far.outgoing.empty());
}
}  // namespace
