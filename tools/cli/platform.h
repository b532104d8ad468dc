// What tms370-cli needs of the platform beyond the line: a terminal test, binary standard
// streams, and a cancel by Ctrl-C or SIGTERM that still puts driver settings back.
#pragma once

#include <csignal>

// What clears the progress bar's line on a terminal.
inline constexpr char bar_clear[] = "\r\x1b[K";

bool stderr_is_terminal();
bool stdout_is_terminal();
// The columns of the terminal on standard error, as it is now (80 where it does not say).
int terminal_width();
void binary_stdio();
// On every way out (Ctrl-C, SIGTERM and the other signals that end a process, exit): the
// progress bar's line cleared while `*bar_shown`, the other undo steps, and then the program
// ends by that signal.
void on_cancel(const volatile sig_atomic_t* bar_shown);
