// What tms370-cli says of a failed transfer, its bar in a given width, the time left at the
// pace so far, and each program's words for a line that would not open.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cli/time_limit.h"
#include "wiring/open_line.h"
#include "common/time_left.h"

namespace {
using namespace std::chrono_literals;

// Builds the result a failed transfer hands to transfer_failure: `adr` is the address that failed,
// and the step holds the position in its frame, the byte sent, the answer expected and the one
// that came. `answer` may be left out where no byte came back.
transfer_result failed(uint16_t adr, int position, uint8_t sent, uint8_t expected, answer_kind what, uint8_t answer = 0) {
  transfer_result r;
  r.ok = false;
  r.failed_at = adr;
  r.step.ok = false;
  r.step.position = position;
  r.step.sent = sent;
  r.step.expected = expected;
  r.step.what = what;
  r.step.answer = answer;
  // Only a stopped step gets a fault in `why`, here EIO with the cause `gone`; for a wrong byte or
  // a given-up wait the text has to come from the step's own fields.
  if (what == answer_kind::stopped) r.step.why = with_cause(refused_fault("/dev/ttyUSB0", EIO), fault_cause::gone);
  return r;
}

// The time limit stopped the line: its own words.
transfer_result timed_out(uint16_t adr, int position, uint8_t sent) {
  // failed() has already put the EIO fault in `why`, so the time limit's fault must be set after
  // this call, or the row would read as a line that went away.
  transfer_result r = failed(adr, position, sent, sent, answer_kind::stopped);
  time_limit limit(std::chrono::milliseconds(1000));
  r.step.why = with_cause(refused_because("the line", limit.words()), fault_cause::no_answer);
  return r;
}

TEST(cli_messages, a_failed_transfer_is_said_from_its_result) {
  const std::string out_of_step = "the target's loader may now be out of step; reset it before the next transfer";
  struct row {
    // An empty `what` stands for the time limit's row, whose text is spelled out in the loop.
    transfer_result r;
    std::string what;
    bool resync_hint;
  } rows[] = {
      {failed(0x1E05, 2, 0x05, 0x05, answer_kind::wrong_byte, 0x07), "0x1E05: sent 0x05, answer 0x07", true},
      {failed(0x1E07, 3, 0xFF, 0xFF, answer_kind::wrong_byte, 0x00), "0x1E07: sent 0xFF, answer 0x00", true},
      // The frame was complete: the loader waits for the next address, and no reset is asked for.
      {failed(0x1F00, 4, 0xF0, 0xA5, answer_kind::wrong_byte, 0xFF), "0x1F00: wrote 0xA5, read back 0xFF", false},
      {failed(0x1E0F, 4, 0xF0, 0x33, answer_kind::cancelled), "0x1E0F: the wait was given up", true},
      {timed_out(0x1E05, 1, 0x1E), "", true},
      {failed(0x1ED1, 4, 0x0F, 0, answer_kind::stopped), "0x1ED1: the line went away (Input/output error)", false},
  };
  for (const row& r : rows) {
    // Position 4 of a wrong byte is worded from `expected`, not `sent`: the 0x1F00 row sent 0xF0
    // but says "wrote 0xA5, read back 0xFF". At positions 2 and 3 the byte sent is named.
    failure_text t = transfer_failure(r.r);
    EXPECT_EQ(t.what, r.what.empty() ? "0x1E05: no answer within 1000 ms" : r.what);
    // Three outcomes for the hint: the exact out-of-step text, none for the wrong read-back of a
    // complete frame, and a word on reconnecting for a line that went away. Position 4 alone does
    // not spare the reset: the cancelled row stops there too and still asks for one. A stopped
    // step goes by its cause, `no_answer` asking for a reset and `gone` for a reconnect.
    if (r.resync_hint) EXPECT_EQ(t.hint, out_of_step) << r.what;
    else if (r.r.step.what == answer_kind::wrong_byte) EXPECT_EQ(t.hint, "") << r.what;
    else EXPECT_NE(t.hint.find("reconnect"), std::string::npos) << t.hint;
  }
}

TEST(cli_messages, the_bar_is_one_row_in_any_width_and_drops_fields_from_the_right) {
  struct row {
    int width;
    std::string shown;
  } rows[] = {
      {80, "[##########..........] 256/512  50% 0x1EFF 0:04 left"},
      {40, "256/512  50% 0x1EFF 0:04 left"},
      {26, "256/512  50% 0x1EFF"},
      {16, "256/512  50%"},
      {10, ""},
  };
  for (const row& r : rows) {
    // The fields take 29 characters with the time left, 19 without it and 12 without the address.
    // A row must stay shorter than the width, so 26 columns keep the 19, 16 keep the 12, and 10
    // hold nothing.
    std::string got = bar_row(256, 512, 0x1EFF, 4s, r.width);
    EXPECT_LT(got.size(), static_cast<size_t>(r.width)) << r.width;
    // At 80 columns only the fields after the bar are compared, so the bar's length is free to
    // change.
    if (r.width != 80) EXPECT_EQ(got, r.shown) << r.width;
    else EXPECT_NE(got.find("256/512  50% 0x1EFF 0:04 left"), std::string::npos) << got;
  }
  // Every width, the ones where the bar grows among them: one row, never to the last column.
  for (int width = 1; width <= 200; ++width)
    for (uint32_t done : {0u, 1u, 256u, 57855u, 57856u}) {
      // The counts take in both ends, nothing done and all done, and the steps next to them. At
      // width 1 only an empty row passes.
      std::string got = bar_row(done, 57856, 0xFFFF, 480s, width);
      EXPECT_LT(got.size(), static_cast<size_t>(width < 1 ? 1 : width)) << "width " << width << " done " << done;
    }
}

// The pace so far is carried on to the bytes left, in whole seconds: 1000 ms for 128 of 512 leaves
// 384 bytes, three times as many, so 3 s. With 4300 ms at the halfway mark, 4.3 s shows as 4.
// Nothing done yet gives no pace to divide by, and the answer is 0.
TEST(cli_messages, the_time_left_comes_from_what_is_left) {
  struct row {
    std::chrono::milliseconds elapsed;
    uint32_t done, total;
    long left;
  } rows[] = {
      {1000ms, 128, 512, 3}, {4300ms, 256, 512, 4}, {1000ms, 1, 57856, 57855}, {60000ms, 57855, 57856, 0},
      {0ms, 0, 512, 0},      {5000ms, 512, 512, 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(time_left(r.elapsed, r.done, r.total).count(), r.left) << r.elapsed.count() << " ms, " << r.done;
}

TEST(line_messages, each_program_names_the_setting_its_user_used) {
  // The third argument becomes the message's second line, between the system's error and the
  // advice.
  fault missing = with_cause(refused_fault("/dev/ttyUSB9", ENOENT, "Serial devices here: /dev/ttyS0"), fault_cause::missing);
  // The same fault is worded twice: an option is something to give, an environment variable
  // something to set.
  EXPECT_EQ(line_failure(missing, "tms370-cli", "--line"),
            "/dev/ttyUSB9: No such file or directory\nSerial devices here: /dev/ttyS0\nGive --line one of them (or sim); "
            "tms370-cli lines says what each one is.");
  EXPECT_EQ(line_failure(missing, "tms370", "TMS370_LINE"),
            "/dev/ttyUSB9: No such file or directory\nSerial devices here: /dev/ttyS0\nSet TMS370_LINE to one of them (or sim); "
            "tms370-cli lines says what each one is.");
  fault own = with_cause(wrong_kind_fault("/dev/tty", "the terminal this program runs in"), fault_cause::own_terminal);
  EXPECT_EQ(line_failure(own, "tms370-cli", "--line"),
            "/dev/tty: this is the terminal tms370-cli runs in, not a line to the target; give --line the serial device (or sim)");
  wired_line l;
  no_wait waits;
  // This fault comes from open_line itself, so the cause it assigns is tested along with the words
  // chosen for it.
  fault com0 = open_line("COM0", waits, l);
  EXPECT_EQ(com0.cause, fault_cause::no_port_name);
  EXPECT_EQ(line_failure(com0, "tms370", "TMS370_LINE"),
            "COM0: there is no COM0; COM1 is the first port\nSet TMS370_LINE to a serial device (or sim); tms370-cli lines "
            "lists the serial lines there are.");
}
// Within 80 columns: a by-id name too long for one row gets its details on a second one, and does
// not push the short names' details out.
TEST(cli_messages, the_lines_fit_80_columns) {
  std::vector<line_entry> lines = {
      {"/dev/ttyS0", "16550A UART, driver serial", ""},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
       "FTDI FT232R USB UART (USB 0403:6001), driver ftdi_sio, /dev/ttyUSB0", "in use"},
      {"/dev/ttyACM0", "Arduino Uno (USB 2341:0043), driver cdc_acm", ""},
  };
  // The name column is set by the longest name that shares its row with details: /dev/ttyACM0 has
  // 12 characters, so details start after 14, and /dev/ttyS0 is padded with four blanks. A state
  // follows the details after a semicolon; an empty one adds nothing. Without the 80-column layout
  // there is no padding, just two blanks.
  std::string t = lines_table(lines);
  EXPECT_EQ(t, "/dev/ttyS0    16550A UART, driver serial\n"
               "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
               "    FTDI FT232R USB UART (USB 0403:6001), driver ftdi_sio, /dev/ttyUSB0; in use\n"
               "/dev/ttyACM0  Arduino Uno (USB 2341:0043), driver cdc_acm\n");
  size_t at = 0;
  // The length is counted without the line end, so 79 characters is the most a row may have.
  for (size_t nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1) EXPECT_LT(nl - at, 80u) << t.substr(at, nl - at);
  // Into a pipe: one row a line, however long, the name first.
  EXPECT_EQ(lines_table(lines, false),
            "/dev/ttyS0  16550A UART, driver serial\n"
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0  FTDI FT232R USB UART (USB 0403:6001), driver "
            "ftdi_sio, /dev/ttyUSB0; in use\n"
            "/dev/ttyACM0  Arduino Uno (USB 2341:0043), driver cdc_acm\n");
}
}  // namespace
