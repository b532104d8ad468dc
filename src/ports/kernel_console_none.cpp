// Where the system names no kernel console, no line is one.
#include "ports/kernel_console.h"

bool is_kernel_console(const std::string&, const console_roots&) { return false; }
