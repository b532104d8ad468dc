// The image file "tms370.bin": target memory as raw bytes from 0x1E00 up, moved in one piece.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/fault.h"
#include "common/target_memory.h"
#include "image/file_rules.h"

inline constexpr const char* image_name = "tms370.bin";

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
// (written in place: as a plain write would leave it) and why. `opened`, where given, is false
// when the file could not even be opened or created now: the open-failure path is the caller's.
// `cancelled` gives up a write into a device or FIFO that takes no bytes.
fault save_image(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled = {},
                 bool* opened = nullptr);
// Both steps at once; a plan that fails comes back as a file not opened.
fault save_image(const uint8_t* buf, uint16_t buf_size, bool* opened = nullptr);

// The first 512 bytes of the image file, 0x00 where the file is shorter; null with `why` on a
// read error or when the heap is short. `opened`, where given, is false when the file could not
// be opened, or is a device or a FIFO (which tms370 cannot wait on).
image_buf load_image(fault& why, bool* opened = nullptr);
