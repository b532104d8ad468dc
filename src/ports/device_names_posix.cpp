// COM port names on Linux: COM1 is the first serial port, /dev/ttyS0.
#include <string>

#include "ports/backends.h"

std::string com_device(int n) { return "/dev/ttyS" + std::to_string(n - 1); }
