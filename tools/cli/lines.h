// The serial lines present, for `tms370-cli lines`: what a user could pass to --line, found
// without opening a port (an open raises DTR and RTS, which resets boards wired to them).
#pragma once
#include <string>
#include <vector>

struct line_entry {
  std::string name;   // the name to give --line: a stable by-id name where there is one
  std::string what;   // what it is: the adapter, the UART, the driver
  std::string state;  // what is known without an open: no permission, in use; else empty
};

// On POSIX `sys_root` and `dev_root` stand for /sys and /dev (a test hands in a tree of its
// own); Windows reads the registry and takes neither.
std::vector<line_entry> serial_lines(const std::string& sys_root, const std::string& dev_root);
