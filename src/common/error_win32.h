// Windows error codes as faults: the system's own message, and the nearest errno.
#pragma once
#include <string>

#include "common/fault.h"

fault win32_fault(std::string name, unsigned long code, std::string hint = {});
