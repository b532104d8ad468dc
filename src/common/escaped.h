// Text from outside (a FILE name, a device's strings, a setting's value) as it may be printed:
// its control characters escaped, so that it can neither move the cursor, set a title, nor
// split a line of a trace.
#pragma once
#include <string>

// C0 controls and DEL, C1 controls, and bytes that are not UTF-8, C-style: "\e", "\n", "\t",
// "\r", "\x9b". Printable UTF-8 stays as it is, and so do backslashes, so that udev's "\x20"
// names read as they must be typed.
std::string escaped(const std::string& s);
