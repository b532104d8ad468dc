// Leave to use COM1's ports with IN and OUT: the kernel's grant on Linux (ioperm), nothing to
// ask for on DOS, where a program owns the machine.
#pragma once
#include <cstdint>

#include "common/fault.h"

// Asks for ports first..first+count-1; a fault says why they were refused and what to do.
fault grant_ports(uint16_t first, uint16_t count);
