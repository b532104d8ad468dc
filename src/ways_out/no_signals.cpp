// The signal side of the ways out where the platform has no POSIX signals (Windows, DOS): none
// is caught or was ignored at the start, and a number is named as the C library names the two
// it has.
#include <csignal>

#include "common/safe_text.h"
#include "ways_out/ways_out.h"

const int* caught_signals(int& count) {
  count = 0;
  return nullptr;
}

bool ignored_at_start(int) { return false; }

size_t signal_name(int sig, char* buf, size_t size) {
  if (size == 0) return 0;
  if (sig == SIGINT) return put_text(buf, size, 0, "SIGINT");
  if (sig == SIGTERM) return put_text(buf, size, 0, "SIGTERM");
  return put_decimal(buf, size, put_text(buf, size, 0, "signal "), static_cast<unsigned long>(sig));
}
