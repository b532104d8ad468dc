// tms370-cli's platform part for Windows: the terminal test, binary standard streams, and what
// Ctrl-C or Ctrl-Break leaves said.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "cli/platform.h"
#include "ways_out/last_words.h"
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

namespace {
const volatile sig_atomic_t* bar_up = nullptr;

// An undo step, as on POSIX: the bar's line cleared, then, where Ctrl-C or Ctrl-Break cut a
// frame, where it stood and the reset hint.
void clear_bar_line() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD w = 0;
  if (bar_up && *bar_up) WriteFile(err, bar_clear, sizeof bar_clear - 1, &w, nullptr);
  char said[256];
  if (size_t n = ending_signal() ? interrupted_text(said, sizeof said) : 0) WriteFile(err, said, static_cast<DWORD>(n), &w, nullptr);
}
}  // namespace

void on_cancel(const volatile sig_atomic_t* bar_shown) {
  bar_up = bar_shown;
  guard_ways_out();
  add_last_word(last_word_slot::bar_line, clear_bar_line);
}
