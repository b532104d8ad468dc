// The Windows console's key codes: the grey keys' 0xE0 prefix reported as 0.
#include "console/console_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {
TEST(win32_console, the_grey_key_prefix_is_reported_as_0_and_scan_codes_pass) {
  EXPECT_EQ(pc_code(0xE0, false), 0);   // grey arrow, Home, Ins, Del, ...
  EXPECT_EQ(pc_code(0x00, false), 0);   // function keys, Alt+letter
  EXPECT_EQ(pc_code(72, true), 72);     // Up, after either prefix
  EXPECT_EQ(pc_code(0xE0, true), 0xE0); // a scan code of 0xE0 stays what it is
  EXPECT_EQ(pc_code(3, false), 3);      // Ctrl-C
  EXPECT_EQ(pc_code('1', false), '1');
}
// The modes asked for, from whatever the console had: "\n" starts a row at column 1 even where
// DISABLE_NEWLINE_AUTO_RETURN was set (Wine may ignore the flag, so the mode itself is tested).
TEST(win32_console, the_modes_asked_for_make_a_line_end_start_the_next_row) {
  const unsigned long found[] = {0, DISABLE_NEWLINE_AUTO_RETURN, ENABLE_WRAP_AT_EOL_OUTPUT | DISABLE_NEWLINE_AUTO_RETURN,
                                 ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING};
  for (unsigned long f : found) {
    for (bool vt : {true, false}) {
      unsigned long m = console_out_mode(f, vt);
      EXPECT_TRUE(m & ENABLE_PROCESSED_OUTPUT) << f;
      EXPECT_FALSE(m & DISABLE_NEWLINE_AUTO_RETURN) << f;
      EXPECT_EQ((m & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, vt) << f;
      EXPECT_EQ(m & ENABLE_WRAP_AT_EOL_OUTPUT, f & ENABLE_WRAP_AT_EOL_OUTPUT) << "the rest as found";
    }
  }
  unsigned long in = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT;
  EXPECT_EQ(console_in_mode(in), static_cast<unsigned long>(ENABLE_MOUSE_INPUT)) << "Ctrl-C a key, no line editing";
}
}  // namespace
