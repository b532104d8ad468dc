// save_image and load_image. A save never leaves a half-written or empty image where a good
// one stood; a load tells a read error from a short file. What the program does about a file
// that cannot be opened is the passes' to decide.
#include "passes/image.h"

#include <cerrno>
#include <vector>

namespace {
heap_gives heap = nullptr;  // the real heap alone
}  // namespace

heap_gives set_heap(heap_gives h) {
  heap_gives was = heap;
  heap = h;
  return was;
}

bool new_buf(uint16_t buf_size, image_buf& out) {
  free_buf(out);
  if (heap && !heap(buf_size)) return false;
  cell* c = take_cells(buf_size);
  if (!c) return false;
  out.cells_ = c;
  out.size_ = buf_size;
  return true;
}

void free_buf(image_buf& buf) { buf = image_buf(); }

fault heap_fault() { return refused_fault("image buffer", ENOMEM); }

fault plan_image(planned_file& out) { return plan_save(image_name, out); }

fault save_image(planned_file& out, const cell* buf, uint16_t buf_size, const std::function<bool()>& cancelled) {
  save_hooks hooks;
  hooks.cancelled = cancelled;
  return save_file(out, buf, buf_size, hooks);
}


image_buf load_image(fault& why) {
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  if ((why = load_file(image_name, eeprom_size, false, bytes, length))) return {};
  image_buf buf;
  if (!new_buf(eeprom_size, buf)) {
    why = heap_fault();
    return {};
  }
  for (size_t k = 0; k < bytes.size(); ++k) buf[k] = bytes[k];  // a short file leaves zeros behind it
  return buf;
}
