// The frames of the target's serial loader: address high, address low, data, command; each byte
// answered by one byte before the next goes out.
#pragma once
#include <cstdint>

inline constexpr uint8_t read_data = 0xFF;  // data byte of a read frame
inline constexpr uint8_t cmd_read = 0x0F;
inline constexpr uint8_t cmd_write = 0xF0;

bool send_adr(uint16_t adr);
// Completes a read frame; on success `byte` holds the target's memory byte.
bool fetch_byte(uint8_t& byte);
// Completes a write frame; succeeds only when the target's read-back equals `byte`.
bool store_byte(uint8_t byte);
