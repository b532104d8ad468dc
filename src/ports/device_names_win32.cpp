// COM port names on Windows: the \\.\ form, which COM10 and above need, works for all.
#include <string>

#include "ports/backends.h"

std::string com_device(int n) { return "\\\\.\\COM" + std::to_string(n); }
