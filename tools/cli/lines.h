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

// Where a POSIX system's answers are: a test hands in trees of its own, so that what runs on the
// build machine cannot change them. Windows reads the registry and takes none.
struct line_roots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
  std::vector<std::string> locks = {"/run/lock", "/var/lock"};
};

std::vector<line_entry> serial_lines(const line_roots& roots);
