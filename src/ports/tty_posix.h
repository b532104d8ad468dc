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
