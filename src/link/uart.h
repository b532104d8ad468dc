// COM1's UART: line set-up, and polled send and receive that ESC cancels; a line that has
// stopped ends their waits too (line_watch.h).
#pragma once
#include <cstdint>

#include "common/fault.h"

// transmite and recive are the names the line code uses throughout, spelling included; leave
// them so.
void init_com();
void transmite(uint8_t data);
// 0..255, or -1 when the operator pressed ESC or the line has stopped; `stop`, where given, then
// gets the line's stop (line_watch.h), or no fault for ESC: the reason comes with the -1. A byte
// that came leaves `stop` as it was given, so that a wait costs no fault of its own.
int recive(fault* stop = nullptr);
