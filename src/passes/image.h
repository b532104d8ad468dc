// The image file "tms370.bin": target memory as raw bytes from 0x1E00 up, moved in one piece.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "common/cells.h"
#include "common/fault.h"
#include "common/target_memory.h"
#include "files/file_rules.h"

inline constexpr const char* image_name = "tms370.bin";

// The passes' image bytes, in cells of their own (common/cells.h); empty when none are held.
// Moves, never copies; the cells go back when it ends, or at free_buf.
class image_buf {
 public:
  image_buf() = default;
  image_buf(image_buf&& o) noexcept : cells_(o.cells_), size_(o.size_) {
    o.cells_ = nullptr;
    o.size_ = 0;
  }
  image_buf& operator=(image_buf&& o) noexcept {
    std::swap(cells_, o.cells_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~image_buf() { give_back_cells(cells_); }

  cell* data() const { return cells_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  cell& operator[](size_t k) const { return cells_[k]; }
  cell* begin() const { return cells_; }
  cell* end() const { return cells_ + size_; }

 private:
  friend bool new_buf(uint16_t buf_size, image_buf& out);
  cell* cells_ = nullptr;
  size_t size_ = 0;
};

// `buf_size` bytes, all 0x00; false when the heap cannot supply them.
bool new_buf(uint16_t buf_size, image_buf& out);
// What the heap can supply, as new_buf asks it; a test installs one that runs out, since a real
// shortage of 512 bytes cannot be brought about. Gives back the one it replaces.
using heap_gives = bool (*)(size_t bytes);
heap_gives set_heap(heap_gives h);
// The buffer's memory given back, as a pass does before its closing prompt.
void free_buf(image_buf& buf);
fault heap_fault();

// Where the image file's bytes would go, found out before a read's first frame, so that an image
// that cannot be written is refused before the transfer, not after it (the FILE rules).
fault plan_image(planned_file& out);

// The buffer's bytes into the planned image file by its way, or the old file left as it was
// (written in place: as a plain write would leave it) and why; a fault of cause not_opened when
// the file could not even be opened or created now: the open-failure path is the caller's.
// `cancelled` gives up a write into a device or FIFO that takes no bytes.
fault save_image(planned_file& out, const cell* buf, uint16_t buf_size, const std::function<bool()>& cancelled = {});

// The first 512 bytes of the image file, 0x00 where the file is shorter; nothing, with `why`, on
// a read error or when the heap is short, and with `why` of cause not_opened when the file could
// not be opened, is a folder, a device or a FIFO (which tms370 cannot wait on).
image_buf load_image(fault& why);
