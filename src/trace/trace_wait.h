// The trace's wait for a reader that is slow, on POSIX, in the file of the system that has the
// call for it (Linux: trace_wait_linux.cpp, ppoll; any other: trace_wait_posix.cpp, pselect).
#pragma once
#include <signal.h>

// Sleeps until `fd` takes bytes again or `most_ms` (negative: no limit) has passed, with the
// signal mask `let_in` in force meanwhile (null: the mask as it is), set and put back in one
// step so that a signal held before cannot slip in between and be slept through.
void wait_writable(int fd, int most_ms, const sigset_t* let_in);
