// A new pseudo-terminal for the standalone target: the target keeps the master side, the
// host opens the slave side as its serial device.
#pragma once
#include <string>

#include "common/fault.h"

// On success `master` is open (non-blocking, close-on-exec) and `slave` names the device,
// which is already in raw mode. The target holds the slave side open too (`held`), so that the
// master never reads as hung up between hosts: a wait for the next host sleeps until it writes,
// where it would otherwise be woken by the hang-up at once and have to nap.
fault open_pty(int& master, int& held, std::string& slave);
