// The time limit's sleep on Windows: on the event or handle alone, at least a millisecond.
#include <windows.h>

#include "cli/time_limit.h"

void sleep_on(wait_handle h, std::chrono::nanoseconds most) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(most).count();
  DWORD wait_ms = ms < 1 ? 1 : static_cast<DWORD>(ms);
  if (h != no_handle) WaitForSingleObject(reinterpret_cast<HANDLE>(h), wait_ms);
  else Sleep(wait_ms);
}
