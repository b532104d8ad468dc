// The trace's way out to its file, one file per platform: plain calls a signal handler may
// make.
#pragma once
#include <cstddef>

// Writes all of `size` bytes; false with `err` set on the first error.
bool trace_write(int fd, const char* data, size_t size, int& err);
// Syncs nothing, closes; false with `err` where the close reports a write that failed.
bool trace_close(int fd, int& err);
// "tms370: FILE: reason; the trace stops here" on standard error.
void trace_say_error(const char* file, int err);
