// Serial-device helpers shared by the line backend and the standalone target.
#pragma once
#include <termios.h>

#include <string>

#include "common/fault.h"
#include "common/line_settings.h"

// Opens a serial device for this program alone (a lock that holds for root too), non-blocking,
// raw at 9600 baud 8N1, with what arrived before the open dropped. Refusals carry a hint.
// Its own settings are kept and put back by close_tty and on every way out.
fault open_tty(const std::string& device, int& fd);
void close_tty(int fd);

// Puts the tty into raw mode with the given line settings: no flow control and no byte
// translation either way. A read waits for one byte (`read_tenths` 0), or returns with what
// has come, or with nothing after that many tenths of a second.
fault tty_settings(int fd, const std::string& name, const line_settings& s, cc_t read_tenths = 0);

// The termios change behind tty_settings, on its own for the settings a pseudo-terminal does
// not keep (parity, word length).
void line_termios(struct termios& t, const line_settings& s, cc_t read_tenths = 0);

// The serial devices that exist here, for a hint when one is missing.
std::string serial_devices_present();

// What a user who may not open the device node `node` can do, one story wherever it is told
// (tms370-cli lines, a refused open): where its group may read and write and is not root's,
// join it ("the group dialout may open it: sudo usermod -aG dialout $USER, then log in
// again"); a node only its owner (or root's group) may open wants a udev rule that gives it a
// group, or the owner. "" where the node cannot be looked at.
std::string permission_advice(const std::string& node);
