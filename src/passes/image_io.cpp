// The open-failure path over save_image and load_image.
#include "passes/image_io.h"

#include <cstdio>

#include "console/console.h"
#include "link/trace.h"

// Turns an image file that could not be opened into the end of the program: the save and load
// wrappers pass only a not_opened fault here and hand other faults back to their caller.
void open_failure(const fault& why) {
  put_text(image_open_failure_text);
  std::fprintf(stderr, "tms370: %s\n", why.message().c_str());
  trace_event("the image file could not be opened: " + why.message());
  // Told before trace_finish, since trace_event adds nothing once the trace has been written out.
  trace_finish("failed", esc_typed);
  end_program(1);  // a failure, so not the status of a normal end
}

fault save_or_end(save_target& out, const uint8_t* buf, uint16_t buf_size, const std::function<bool()>& cancelled) {
  fault f = save_image(out, buf, buf_size, cancelled);
  if (f.cause == fault_cause::not_opened) open_failure(f);
  return f;
}

fault save_or_end(const uint8_t* buf, uint16_t buf_size) {
  fault f = save_image(buf, buf_size);
  if (f.cause == fault_cause::not_opened) open_failure(f);
  return f;
}

image_buf load_or_end(fault& why) {
  image_buf buf = load_image(why);
  if (why.cause == fault_cause::not_opened) open_failure(why);
  return buf;
}
