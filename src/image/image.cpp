// save_image and load_image. A save never leaves a half-written or empty image where a good
// one stood; a load tells a read error from a short file.
#include "image/image.h"

#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "image/replace_file.h"

image_buf new_buf(uint16_t buf_size) {
  return image_buf(static_cast<uint8_t*>(std::calloc(buf_size, 1)));
}

fault heap_fault() { return refused_fault("image buffer", ENOMEM); }

void open_failure(const fault& why) {
  text(open_failure_text);
  std::fprintf(stderr, "tms370: %s\n", why.message().c_str());
  quit(1);  // a failure, so not the status of a normal end
}

fault save_image(const uint8_t* buf, uint16_t buf_size) {
  replace_result r = replace_file(image_name, buf, buf_size);
  if (!r.created) open_failure(r.why);
  return r.why;
}

fault image_writable() { return can_replace(image_name); }

image_buf load_image(fault& why) {
  std::FILE* in = std::fopen(image_name, "rb");
  if (!in) open_failure(refused_fault(image_name, errno));
  image_buf buf = new_buf(eeprom_size);
  if (!buf) {
    std::fclose(in);
    why = heap_fault();
    return nullptr;
  }
  errno = 0;
  std::fread(buf.get(), 1, eeprom_size, in);  // a short file leaves zeros behind it
  if (std::ferror(in)) {
    why = refused_fault(image_name, errno ? errno : EIO);
    buf.reset();
  }
  std::fclose(in);
  return buf;
}
