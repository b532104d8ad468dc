// The Windows console's key codes: the grey keys' 0xE0 prefix reported as 0.
#include "console/win32_console.h"

#include <gtest/gtest.h>

namespace {
TEST(win32_console, the_grey_key_prefix_is_reported_as_0_and_scan_codes_pass) {
  EXPECT_EQ(pc_code(0xE0, false), 0);   // grey arrow, Home, Ins, Del, ...
  EXPECT_EQ(pc_code(0x00, false), 0);   // function keys, Alt+letter
  EXPECT_EQ(pc_code(72, true), 72);     // Up, after either prefix
  EXPECT_EQ(pc_code(0xE0, true), 0xE0); // a scan code of 0xE0 stays what it is
  EXPECT_EQ(pc_code(3, false), 3);      // Ctrl-C
  EXPECT_EQ(pc_code('1', false), '1');
}
}  // namespace
