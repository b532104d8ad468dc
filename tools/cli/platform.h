// What tms370-cli needs of the platform beyond the line: a terminal test, binary standard
// streams, and a cancel by Ctrl-C or SIGTERM that still puts driver settings back.
#pragma once

bool stderr_is_terminal();
void binary_stdio();
// On Ctrl-C or SIGTERM: `tidy` (async-signal-safe), the registered undo steps, and then the
// program ends by that signal.
void on_cancel(void (*tidy)());
