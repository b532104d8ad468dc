// What a POSIX system offers for sleeping well, each in the file of the system that has it
// (Linux: os_waits_linux.cpp; any other POSIX system: os_waits_posix.cpp).
#pragma once
#include <chrono>

// Sleeps until one of `fds` (negative ones left out) has input, or `most` has passed; bit i of
// the result is set when fds[i] is ready (has input, or has hung up).
unsigned wait_for_input(const int* fds, int count, std::chrono::nanoseconds most);

// Asks that this process's timed sleeps end when they are due, not up to 50 us later (Linux's
// timer slack); a paced line sleeps to a due time thousands of times.
void tighten_timer_slack();
