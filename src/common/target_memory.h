// The target's memory map and its serial loader's frame commands: the one place they are
// written down.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t image_start = 0x1E00;     // the EEPROM's first cell, the image file's byte 0
inline constexpr uint16_t eeprom_end = 0x1FFF;      // the EEPROM's last cell
inline constexpr uint16_t memory_end = 0xFFFF;      // the top of the 16-bit address space
inline constexpr uint16_t eeprom_size = 0x200;      // 512
inline constexpr uint16_t image_size_all = 0xE200;  // 57,856: 0x1E00..0xFFFF
inline constexpr size_t memory_size = 0x10000;      // every address the target has

// The bytes a frame carries besides its address.
inline constexpr uint8_t read_data = 0xFF;  // data byte of a read frame
inline constexpr uint8_t cmd_read = 0x0F;
inline constexpr uint8_t cmd_write = 0xF0;
