// tms370-cli's platform part for Windows: the terminal test, binary standard
// streams; Ctrl-C ends the process the platform's way.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <cstdlib>
#include <string>

#include "cli/platform.h"
#include "ways_out/ways_out.h"

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

int terminal_width() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

void binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void on_cancel(const volatile sig_atomic_t*) { guard_ways_out(); }
