// COM port names and the errors of opening one, on Windows.
#include <gtest/gtest.h>

#include "common/waiter.h"
#include "wiring/open_line.h"
#include "ports/backends.h"

namespace {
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
  EXPECT_EQ(f.name, "\\\\.\\COM198");
}
}  // namespace
