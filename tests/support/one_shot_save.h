// The image saved in one call, the plan and the save together, for the tests of the save: a
// plan that fails comes back as a file not opened, as the read pass takes it.
#pragma once
#include "passes/image.h"
#include "passes/open_failure.h"

inline fault save_image(const cell* buf, uint16_t buf_size) {
  planned_file out;
  if (fault f = plan_image(out)) return not_opened(f);
  return save_image(out, buf, buf_size);
}

inline fault save_or_end(const cell* buf, uint16_t buf_size) {
  fault f = save_image(buf, buf_size);
  if (f.cause == fault_cause::not_opened) open_failure(f);
  return f;
}
