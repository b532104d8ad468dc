// The line backends of this platform, one file each, which the wiring in the driver opens: a
// serial device or COM port as the far end of an 8250 model, and real port I/O on COM1. Each
// takes the waiter it sleeps on while the UART is polled.
#pragma once
#include <memory>
#include <string>

#include "common/fault.h"
#include "common/waiter.h"
#include "ports/far_end.h"
#include "ports/port_io.h"

// The device for COMn (n from 1), e.g. /dev/ttyS0 or \\.\COM1.
std::string com_device(int n);
// A serial device as the far end of an 8250 model, set to 9600 baud 8N1 until the UART is
// programmed.
fault open_serial(const std::string& device, waiter& w, std::unique_ptr<far_end>& out);
// Windows: how long a read of a COM port waits for its first byte before it returns empty. A wait
// for an answer sleeps on that read, so it must never be shorter than a timer's tick (15.6 ms
// on many machines), or waits end on the tick again.
unsigned long com_read_wait_ms();
// Real port input and output on COM1's ports.
fault open_direct_ports(waiter& w, std::unique_ptr<port_io>& out);
