// tms370-cli's platform part for POSIX: ppoll on the device alone, the signals that cancel.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "cli/platform.h"
#include "cli/script_console.h"
#include "common/last_words.h"

namespace {
const volatile sig_atomic_t* bar_up = nullptr;

void on_signal(int sig) {
  if (bar_up && *bar_up) {
    ssize_t w = ::write(STDERR_FILENO, bar_clear, sizeof bar_clear - 1);
    (void)w;
  }
  say_last_words();
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void sleep_on(wait_handle h, std::chrono::nanoseconds most) {
  struct pollfd p {static_cast<int>(h), POLLIN, 0};
  auto ns = most.count() < 0 ? 0 : most.count();
  struct timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  ::ppoll(&p, h >= 0 ? 1 : 0, &ts, nullptr);
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO); }

void binary_stdio() {}

void on_cancel(const volatile sig_atomic_t* bar_shown) {
  bar_up = bar_shown;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}
