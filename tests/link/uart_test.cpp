// The line operations against a scripted UART and keyboard.
#include "link/uart.h"

#include <gtest/gtest.h>

#include "support/fake_console.h"
#include "support/installed.h"
#include "support/scripted_port.h"

namespace {
constexpr uint8_t idle_tx = 0x60;  // THRE and TEMT, nothing received

// Members are built in this order and destroyed in reverse, so port and con exist before the
// guards take their addresses and outlive them.
struct uart_test : ::testing::Test {
  scripted_port port;
  fake_console con;
  ports_installed ports_here{&port};
  console_installed console_here{&con};
};

TEST_F(uart_test, init_com_programs_9600_8n1_and_drops_a_waiting_byte_only_when_dr_is_set) {
  // The two statuses differ only in bit 0, DR. 0x80 opens the divisor latch, so the next writes to
  // 0x3F8 and 0x3F9 set 0x000C: 115200 / 12 = 9600. 0x03 must follow them, as it closes the latch
  // and selects 8N1. The whole list is compared, so order counts.
  for (uint8_t lsr : {uint8_t{0x60}, uint8_t{0x61}}) {
    port.ops.clear();
    port.lsr = {lsr};
    init_com();
    std::vector<port_op> want = {
        {false, 0x3F8, 0}, {true, 0x3FB, 0x80}, {true, 0x3F8, 0x0C},
        {true, 0x3F9, 0x00}, {true, 0x3FB, 0x03}, {false, 0x3FD, lsr},
    };
    if (lsr & 1) want.push_back({false, 0x3F8, 0});
    EXPECT_EQ(port.ops, want) << "LSR " << int(lsr);
  }
}

TEST_F(uart_test, recive_returns_a_waiting_byte_in_the_first_turn_and_0xff_as_255) {
  // 0xFF must not be sign-extended: as -1 it would look like the cancel result.
  for (uint8_t b : {uint8_t{0x00}, uint8_t{0x1B}, uint8_t{0xFF}}) {
    port.ops.clear();
    port.lsr = {0x61};
    port.rbr = {b};
    EXPECT_EQ(recive(), b);
    EXPECT_EQ(port.ops.size(), 2u);  // LSR, RBR
  }
}

TEST_F(uart_test, recive_polls_until_dr_and_drops_keys_other_than_esc) {
  port.lsr = {idle_tx, idle_tx, idle_tx, 0x61};
  port.rbr = {0x42};
  con.type({'a', 0, 72, 13});  // a letter, an arrow (two codes), Enter
  EXPECT_EQ(recive(), 0x42);
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(uart_test, esc_wins_over_a_waiting_byte_which_stays_for_the_next_recive) {
  port.lsr = {0x61};
  port.rbr = {0x99};
  con.type({27});
  // The keyboard is looked at before LSR; the other order would consume 0x99 and lose it.
  EXPECT_EQ(recive(), -1);
  EXPECT_TRUE(port.ops.empty());  // neither LSR nor RBR was read
  EXPECT_EQ(recive(), 0x99);
}

TEST_F(uart_test, esc_ends_a_wait_on_a_silent_line) {
  port.lsr = {idle_tx};
  con.type_after(1000, 27);
  EXPECT_EQ(recive(), -1);
  EXPECT_GE(con.polls(), 1000);
}

TEST_F(uart_test, an_extended_key_whose_scan_code_is_27_cancels_with_its_second_code) {
  // 0 then 27 are two codes; the 0 is dropped, the 27 is compared by itself and cancels.
  port.lsr = {idle_tx};
  con.type({0});
  con.type_after(50, 27);
  EXPECT_EQ(recive(), -1);
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(uart_test, transmite_writes_thr_only_when_thre_and_temt_are_both_set) {
  // 0x20 is THRE alone and 0x40 is TEMT alone. A check for either bit by itself would send at the
  // second or third read instead of the fifth.
  port.lsr = {0x00, 0x20, 0x40, 0x20, 0x60};
  transmite(0x5A);
  ASSERT_EQ(port.written(0x3F8), std::vector<uint8_t>{0x5A});
  EXPECT_EQ(port.ops.back(), (port_op{true, 0x3F8, 0x5A}));
  EXPECT_EQ(port.ops.size(), 6u);  // five LSR reads, then THR
}

TEST_F(uart_test, transmite_handed_an_address_sends_its_low_byte) {
  port.lsr = {idle_tx};
  uint16_t adr = 0x1FFF;  // handed on whole, as a caller with an address would
  // 0x1FFF & 0xFF is 0xFF; the high byte needs a call of its own.
  transmite(adr);
  EXPECT_EQ(port.written(0x3F8), std::vector<uint8_t>{0xFF});
}

TEST_F(uart_test, esc_waiting_at_transmite_sends_nothing_though_the_line_is_idle) {
  port.lsr = {idle_tx};
  con.type({27});
  transmite(0x11);
  EXPECT_TRUE(port.ops.empty());
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(uart_test, transmite_drops_other_keys_and_still_sends) {
  port.lsr = {0x00, 0x00, idle_tx};
  con.type({'x', 0, 59});
  transmite(0x11);
  EXPECT_EQ(port.written(0x3F8), std::vector<uint8_t>{0x11});
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(uart_test, ctrl_c_at_a_wait_is_the_break_not_a_key) {
  port.lsr = {idle_tx};
  // Code 3 leaves by exception, so it is neither dropped like a letter nor returned as -1 like
  // ESC.
  con.type({3});
  EXPECT_THROW(recive(), program_break);
}
}  // namespace
