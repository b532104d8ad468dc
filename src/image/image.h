// The image file "tms370.bin": target memory as raw bytes from 0x1E00 up, moved in one piece.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/fault.h"
#include "image/file_rules.h"

inline constexpr const char* image_name = "tms370.bin";
inline constexpr uint16_t image_start = 0x1E00;  // the address of the file's byte 0
inline constexpr uint16_t eeprom_end = 0x1FFF;
inline constexpr uint16_t memory_end = 0xFFFF;
inline constexpr uint16_t eeprom_size = 0x200;    // 512
inline constexpr uint16_t image_size_all = 0xE200;  // 57,856: 0x1E00..0xFFFF
inline constexpr const char* open_failure_text = "\nError open temporary file.\n";

// An image buffer: zero-filled heap bytes, released with free.
struct buf_free {
  void operator()(uint8_t* p) const { std::free(p); }
};
using image_buf = std::unique_ptr<uint8_t[], buf_free>;

// calloc'ed, all 0x00; null when the heap cannot supply it.
image_buf new_buf(uint16_t buf_size);
fault heap_fault();

// Where the image file's bytes would go, found out before a read's first frame, so that an image
// that cannot be written is refused before the transfer, not after it (the FILE rules).
fault plan_image(save_target& out);

// The buffer's bytes into the planned image file by its way, or the old file left as it was
// (written in place: as a plain write would leave it) and why. A file that cannot be opened or
// created even now ends the program (the open-failure path). `cancelled` gives up a write into
// a device or FIFO that takes no bytes.
fault save_image(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled = {});
// Both steps at once.
fault save_image(const uint8_t* buf, uint16_t buf_size);

// The first 512 bytes of the image file, 0x00 where the file is shorter; null with `why` on a
// read error or when the heap is short. A file that cannot be opened, or that is a device or a
// FIFO (which tms370 cannot wait on), ends the program.
image_buf load_image(fault& why);

// The open-failure path: the message, the reason on standard error, status 1.
[[noreturn]] void open_failure(const fault& why);
