// save_image and load_image. A save never leaves a half-written or empty image where a good
// one stood; a load tells a read error from a short file. What the program does about a file
// that cannot be opened is the passes' to decide.
#include "image/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <vector>


image_buf new_buf(uint16_t buf_size) {
  return image_buf(static_cast<uint8_t*>(std::calloc(buf_size, 1)));
}

fault heap_fault() { return refused_fault("image buffer", ENOMEM); }

fault plan_image(save_target& out) { return plan_save(image_name, out); }

fault save_image(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled,
                 bool* opened) {
  save_hooks hooks;
  hooks.cancelled = cancelled;
  file_result r = save_file(out, buf, buf_size, hooks);
  if (opened) *opened = r.opened;
  return r.why;
}

fault save_image(const uint8_t* buf, uint16_t buf_size, bool* opened) {
  save_target out;
  if (fault f = plan_image(out)) {
    if (opened) *opened = false;
    return f;
  }
  return save_image(out, buf, buf_size, {}, opened);
}

image_buf load_image(fault& why, bool* opened) {
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  file_result r = load_file(image_name, eeprom_size, false, bytes, length);
  // A folder named tms370.bin does not open as an image, as a save into it does not.
  if (r.why && r.why.err == EISDIR) r.opened = false;
  if (opened) *opened = r.opened;
  if (!r.opened) {
    why = r.why;
    return nullptr;
  }
  if (r.why) {
    why = r.why;
    return nullptr;
  }
  image_buf buf = new_buf(eeprom_size);
  if (!buf) {
    why = heap_fault();
    return nullptr;
  }
  std::copy(bytes.begin(), bytes.end(), buf.get());  // a short file leaves zeros behind it
  return buf;
}
