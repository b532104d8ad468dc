// Whether a serial device is the kernel's console: frames sent there reach the console's
// readers (a getty, the kernel's own messages), never a board. Only Linux says so.
#pragma once
#include <string>

// Where the system's answers are read: a test hands in trees of its own.
struct console_roots {
  std::string sys = "/sys";
  std::string proc = "/proc";
};

// True when `device` (a path; links followed, nothing opened) is a console the kernel writes to,
// by /sys/class/tty/console/active or /proc/consoles. False elsewhere than on Linux.
bool is_kernel_console(const std::string& device, const console_roots& roots = {});
