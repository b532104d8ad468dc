// COM port names on POSIX systems: COM1 is the first serial port, /dev/ttyS0 (Linux's name; a
// system that names its ports otherwise is one more file).
#include <string>

#include "ports/backends.h"

std::string com_device(int n) { return "/dev/ttyS" + std::to_string(n - 1); }
