// Serial-device helpers shared by the line backend and the standalone target.
#pragma once
#include <cstdint>
#include <string>

#include "common/fault.h"

// Puts the tty into raw mode with the given line settings: the baud rate from an 8250 divisor
// (115200 / divisor), data bits, parity and stop bits from an LCR value; no flow control and no
// byte translation either way.
fault tty_settings(int fd, const std::string& name, uint16_t divisor, uint8_t lcr);

struct termios;
// The termios change behind tty_settings, on its own for the settings a pseudo-terminal does
// not keep (parity, word length).
void line_termios(struct termios& t, uint16_t divisor, uint8_t lcr);

// The serial devices that exist here, for a hint when one is missing.
std::string serial_devices_present();
