// The time limit's sleep on POSIX: on the device alone, for at most so long.
#include "cli/time_limit.h"
#include "common/os_waits.h"

void sleep_on(wait_handle h, std::chrono::nanoseconds most) {
  const int fd = static_cast<int>(h);
  wait_for_input(&fd, 1, most);
}
