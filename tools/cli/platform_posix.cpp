// tms370-cli's platform part for POSIX: the terminal test, the bar cleared on the way out.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "cli/platform.h"
#include "ways_out/last_words.h"
#include "ways_out/ways_out.h"

namespace {
const volatile sig_atomic_t* bar_up = nullptr;

// An undo step: the bar's line cleared, so that the shell's prompt starts on a clean row.
// Then, where a signal cut a frame, where it stood and the reset hint.
void clear_bar_line() {
  if (bar_up && *bar_up) {
    ssize_t w = ::write(STDERR_FILENO, bar_clear, sizeof bar_clear - 1);
    (void)w;
  }
  char said[256];
  if (size_t n = ending_signal() ? interrupted_text(said, sizeof said) : 0) {
    ssize_t w = ::write(STDERR_FILENO, said, n);
    (void)w;
  }
}
}  // namespace

bool stderr_is_terminal() { return isatty(STDERR_FILENO); }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO); }

int terminal_width() {
  struct winsize ws {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void binary_stdio() {}

void on_cancel(const volatile sig_atomic_t* bar_shown) {
  bar_up = bar_shown;
  guard_ways_out();
  add_last_word(last_word_slot::bar_line, clear_bar_line);
}
