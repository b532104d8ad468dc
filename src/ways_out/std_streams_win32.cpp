// hold_std_streams on Windows: a handle opened later never takes a standard stream's number
// there, so nothing needs holding; a missing one is told by its handle.
#include <windows.h>

#include "ways_out/std_streams.h"

void hold_std_streams() {}

bool std_stream_was_closed(int fd) {
  DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE h = GetStdHandle(which);
  return fd >= 0 && fd < 3 && (h == nullptr || h == INVALID_HANDLE_VALUE);
}
