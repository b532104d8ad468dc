// The bar drawn at most every 200 ms, and always for the last address.
#include "cli/progress.h"

#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "cli/platform.h"
#include "common/time_left.h"

// Counts finished addresses and redraws the bar on standard error; bar_shown tells clear_bar and
// the way out on a signal whether there is a row to clear.
volatile sig_atomic_t bar_shown = 0;

void clear_bar() {
  if (!bar_shown) return;
  std::fputs(bar_clear, stderr);
  bar_shown = 0;
}

progress_bar::progress_bar(bool shown, uint32_t total) : shown_(shown), total_(total), start_(clock_type::now()) {}

void progress_bar::address_done(uint16_t adr, uint32_t, uint32_t) {
  ++done_;
  if (!shown_) return;
  auto now = clock_type::now();
  // The last address skips the 200 ms wait, or the bar could stop short of 100%.
  if (done_ != total_ && now - drawn_ < std::chrono::milliseconds(200)) return;
  drawn_ = now;
  std::string row = bar_row(done_, total_, adr, time_left(now - start_, done_, total_), terminal_width());
  std::fprintf(stderr, "\r%s\x1b[K", row.c_str());
  bar_shown = 1;
}
