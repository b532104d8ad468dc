// The open-failure path, and save_image and load_image over it.
#include "passes/open_failure.h"

#include <cstdio>

#include "console/console.h"
#include "link/line_watch.h"

namespace {
// One slot: a later at_open_failure replaces the step set before, and with null open_failure goes
// straight to end_program.
void (*last)() = nullptr;
}  // namespace

void at_open_failure(void (*last_step)()) { last = last_step; }

void open_failure(const fault& why) {
  put_text(image_open_failure_text);
  std::fprintf(stderr, "tms370: %s\n", why.message().c_str());
  tell_event("the image file could not be opened: " + why.message());
  if (last) last();
  end_program(1);  // a failure, so not the status of a normal end
}

fault save_or_end(planned_file& out, const cell* buf, uint16_t buf_size, const std::function<bool()>& cancelled) {
  fault f = save_image(out, buf, buf_size, cancelled);
  if (f.cause == fault_cause::not_opened) open_failure(f);
  return f;
}


image_buf load_or_end(fault& why) {
  // load_image assigns why on success too, so a not_opened left from an earlier call cannot end
  // the program here.
  image_buf buf = load_image(why);
  if (why.cause == fault_cause::not_opened) open_failure(why);
  return buf;
}
