// A new pseudo-terminal for the standalone target: the target keeps the master side, the
// host opens the slave side as its serial device.
#pragma once
#include <string>

#include "common/fault.h"

// On success `master` is open (non-blocking, close-on-exec) and `slave` names the device,
// which is already in raw mode.
fault open_pty(int& master, std::string& slave);
