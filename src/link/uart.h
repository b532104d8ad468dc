// COM1's UART: line set-up, and polled send and receive that ESC cancels.
#pragma once
#include <cstdint>

// Register addresses and bits of the 8250 at COM1, as the line uses them.
inline constexpr uint16_t com1 = 0x3F8;
inline constexpr uint16_t com_rbr = com1 + 0;  // read, DLAB clear
inline constexpr uint16_t com_thr = com1 + 0;  // write, DLAB clear
inline constexpr uint16_t com_dll = com1 + 0;  // DLAB set
inline constexpr uint16_t com_dlm = com1 + 1;  // DLAB set
inline constexpr uint16_t com_lcr = com1 + 3;
inline constexpr uint16_t com_lsr = com1 + 5;

inline constexpr uint8_t lcr_dlab = 0x80;
inline constexpr uint8_t lcr_8n1 = 0x03;
inline constexpr uint8_t divisor_9600 = 0x0C;  // 1.8432 MHz / (16 * 12)
inline constexpr uint8_t lsr_dr = 0x01;
inline constexpr uint8_t lsr_thre = 0x20;
inline constexpr uint8_t lsr_temt = 0x40;

inline constexpr int key_esc = 27;

void init_com();
void transmite(uint8_t data);
int recive();  // 0..255, or -1 when the operator pressed ESC
