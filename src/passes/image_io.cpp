// The open-failure path over save_image and load_image.
#include "passes/image_io.h"

#include <cstdio>

#include "console/console.h"
#include "link/trace.h"

void open_failure(const fault& why) {
  text(open_failure_text);
  std::fprintf(stderr, "tms370: %s\n", why.message().c_str());
  trace_event("the image file could not be opened: " + why.message());
  trace_finish("failed", esc_typed);
  quit(1);  // a failure, so not the status of a normal end
}

fault save_or_end(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled) {
  bool opened = true;
  fault f = save_image(out, buf, buf_size, cancelled, &opened);
  if (!opened) open_failure(f);
  return f;
}

fault save_or_end(const uint8_t* buf, uint16_t buf_size) {
  bool opened = true;
  fault f = save_image(buf, buf_size, &opened);
  if (!opened) open_failure(f);
  return f;
}

image_buf load_or_end(fault& why) {
  bool opened = true;
  image_buf buf = load_image(why, &opened);
  if (!opened) open_failure(why);
  return buf;
}
