// pass_progress: the title updated at most once a second; 57,856 title changes would cost more
// than the line itself, and on a serial console even four a second cost the line a few per cent.
#include "passes/pass_progress.h"

#include <cstdio>

#include "console/console.h"

namespace {
constexpr std::chrono::milliseconds every{1000};
}  // namespace

std::string progress_text(const std::string& what, uint32_t done, uint32_t total, uint16_t adr,
                          std::chrono::seconds left) {
  char buf[128];
  long s = static_cast<long>(left.count());
  std::snprintf(buf, sizeof buf, "tms370: %s %u%% 0x%04X, %ld:%02ld left", what.c_str(),
                static_cast<unsigned>(100ull * done / total), adr, s / 60, s % 60);
  return buf;
}

pass_progress::pass_progress(std::string what, clock_reader now)
    : what_(std::move(what)), now_(now), start_(now_()), shown_(start_) {
  window_title(("tms370: " + what_).c_str());
}

void pass_progress::address_done(uint16_t adr, uint32_t done, uint32_t total) {
  auto now = now_();
  if (now - shown_ < every || done == total) return;
  shown_ = now;
  window_title(progress_text(what_, done, total, adr, time_left(now - start_, done, total)).c_str());
}

void pass_title_outcome(const char* pass, bool ok) {
  window_title((std::string("tms370: ") + pass + (ok ? " OK" : " ERROR")).c_str());
}

void menu_title() { window_title("tms370"); }
