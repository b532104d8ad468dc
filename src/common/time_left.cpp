// time_left: the pace so far, applied to what is left.
#include "common/time_left.h"

std::chrono::seconds time_left(progress_clock::duration elapsed, uint32_t done, uint32_t total) {
  if (done == 0 || done >= total) return std::chrono::seconds(0);
  auto per = elapsed / done;
  return std::chrono::duration_cast<std::chrono::seconds>(per * (total - done));
}
