// COM1's UART: line set-up, and polled send and receive that ESC cancels.
#pragma once
#include <cstdint>

// The names are the design's own, kept as it spells them: transmite and recive.
void init_com();
void transmite(uint8_t data);
int recive();  // 0..255, or -1 when the operator pressed ESC or the line has gone
