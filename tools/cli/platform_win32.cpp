// tms370-cli's platform part for Windows: a wait on the event or handle alone, binary standard
// streams; Ctrl-C ends the process the platform's way.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <cstdlib>
#include <string>

#include "cli/backups.h"
#include "cli/platform.h"
#include "cli/time_limit.h"
#include "ways_out/ways_out.h"

void sleep_on(wait_handle h, std::chrono::nanoseconds most) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(most).count();
  DWORD wait_ms = ms < 1 ? 1 : static_cast<DWORD>(ms);
  if (h != no_handle) WaitForSingleObject(reinterpret_cast<HANDLE>(h), wait_ms);
  else Sleep(wait_ms);
}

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

std::string backups_folder() {
  const char* local = std::getenv("LOCALAPPDATA");
  return local && *local ? std::string(local) + "\\tms370\\backups" : "";
}

void on_cancel(const volatile sig_atomic_t*) { guard_ways_out(); }
