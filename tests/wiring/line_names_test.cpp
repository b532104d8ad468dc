// What each TMS370_LINE value names: the simulated target, the direct ports, or a device, with
// COMn mapped to the platform's name for the n-th serial port.
#include <gtest/gtest.h>

#include "wiring/open_line.h"

namespace {
#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

struct row {
  const char* value;  // nullptr: unset
  line_kind kind;
  const char* posix;  // the device named, on POSIX and on Windows
  const char* win32;
};

TEST(line_names, every_kind_of_value) {
  const row rows[] = {
      {nullptr, line_kind::device, "/dev/ttyS0", "\\\\.\\COM1"},
      {"", line_kind::device, "/dev/ttyS0", "\\\\.\\COM1"},
      {"COM1", line_kind::device, "/dev/ttyS0", "\\\\.\\COM1"},
      {"com12", line_kind::device, "/dev/ttyS11", "\\\\.\\COM12"},
      {"COM0", line_kind::no_port, "COM0", "COM0"},  // no port 0: said as such, not taken as a path
      {"COM257", line_kind::no_port, "COM257", "COM257"},
      {"COM256", line_kind::device, "/dev/ttyS255", "\\\\.\\COM256"},
      {"COM1x", line_kind::device, "COM1x", "COM1x"},
      {"COM", line_kind::device, "COM", "COM"},
      {"sim", line_kind::sim, "", ""},
      {"ports", line_kind::ports, "", ""},
      {"/dev/ttyUSB0", line_kind::device, "/dev/ttyUSB0", "/dev/ttyUSB0"},
  };
  for (const row& r : rows) {
    line_choice c = choose_line(r.value);
    const char* shown = r.value ? r.value : "(unset)";
    EXPECT_EQ(c.kind, r.kind) << shown;
    EXPECT_EQ(c.device, windows ? r.win32 : r.posix) << shown;
  }
}
}  // namespace
