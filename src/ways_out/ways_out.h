// Every way the program ends runs the registered undo steps (last_words.h): a normal exit, and
// each signal whose default would end the process without a core dump (POSIX), or the console's
// control events (Windows). A file size limit is made an ordinary write error.
#pragma once
#include <cstddef>

// Installs the handlers once; later calls do nothing. A signal that was ignored when the
// program started (nohup, a background job) stays ignored, as a shell's tools leave it.
void guard_ways_out();

// While a child runs in the foreground (the editor), a signal that would end the program is
// handed to `hook` first; a hook that returns true has taken it, and the program goes on.
// Null puts the plain way out back. Async-signal-safe hooks only.
using end_signal_hook = bool (*)(int sig);
void set_end_signal_hook(end_signal_hook hook);

// Runs the undo steps and ends the program by `sig` (on Windows: exits with 128 + sig).
[[noreturn]] void end_by_signal(int sig);
// Ctrl-C taken at a keyboard test (the console's break): the undo steps, then the end the
// platform gives a Ctrl-C (POSIX: by SIGINT; Windows: STATUS_CONTROL_C_EXIT).
[[noreturn]] void end_by_break();
// The signal the program is ending by, for an undo step to say so; 0 on any other way out.
int ending_signal();
// The name of `sig` ("SIGINT", "SIGRTMIN+3", "signal 70") into `buf`, async-signal-safe; its
// length.
size_t signal_name(int sig, char* buf, size_t size);

// The signals guard_ways_out catches, for a child that should get the defaults a shell would
// give it; `count` is set to how many there are.
const int* caught_signals(int& count);
// Whether `sig` was ignored when the program started.
bool ignored_at_start(int sig);
