// The trace's way out to its file, one file per platform: plain calls that a signal handler may
// make too.
#pragma once
#include <cstddef>

// For the time of a write-out: the file made non-blocking (so that nothing can stall a way
// out), and, with `hold_signals`, the program's signals held off except while it waits (so that
// a signal's way out never finds a write half counted). The returned value puts both back.
struct trace_out_state {
  int flags = -1;
  bool held = false;
};
trace_out_state trace_out_begin(int fd, bool hold_signals);
void trace_out_end(int fd, const trace_out_state& s);
// One write of what `fd` takes at once: the bytes written; 0 with `err` (EAGAIN: none now).
size_t trace_out_write(int fd, const char* data, size_t size, int& err);
// Sleeps until `fd` takes bytes again or `most_ms` (negative: no limit) has passed; the only
// place where held signals come in.
void trace_out_wait(int fd, const trace_out_state& s, int most_ms);
// Closes; false with `err` where the close reports a write that failed.
bool trace_close(int fd, int& err);
// To standard error, as it is.
void trace_say(const char* text, size_t size);
