// The watchers of the line, a small fixed list, and the line's stop: the backend's own (a
// device gone) first, then a watcher's.
#include "link/line_watch.h"

#include <cstdio>
#include <cstdlib>

#include "ports/port_io.h"

namespace {
// The watchers packed at the front, `count` of them, so that a line no one watches costs one
// compare a byte.
constexpr int most_watchers = 4;
line_watcher* watchers[most_watchers];
int count = 0;

template <typename F>
void tell(F f) {
  for (int i = 0; i < count; ++i) f(*watchers[i]);
}
}  // namespace

void watch_line(line_watcher* w) {
  for (int i = 0; i < count; ++i)
    if (watchers[i] == w) return;
  if (count == most_watchers) {
    std::fputs("tms370: too many watchers of the line\n", stderr);  // a fault of the program's own
    std::abort();
  }
  watchers[count++] = w;
}

void unwatch_line(line_watcher* w) {
  for (int i = 0; i < count; ++i)
    if (watchers[i] == w) {
      for (int k = i + 1; k < count; ++k) watchers[k - 1] = watchers[k];
      watchers[--count] = nullptr;
      return;
    }
}

void tell_sent(uint8_t byte) {
  tell([=](line_watcher& w) { w.sent(byte); });
}
void tell_received(uint8_t byte) {
  tell([=](line_watcher& w) { w.received(byte); });
}
void tell_emptied(uint8_t byte, bool looked) {
  tell([=](line_watcher& w) { w.emptied(byte, looked); });
}
void tell_looked(uint8_t lsr) {
  tell([=](line_watcher& w) { w.looked(lsr); });
}
void tell_frame(uint16_t adr, int position) {
  tell([=](line_watcher& w) { w.frame(adr, position); });
}
void tell_failure(const fault* stop) {
  tell([=](line_watcher& w) { w.failed(stop); });
}
void tell_event(const std::string& text) {
  tell([&](line_watcher& w) { w.event(text); });
}

bool line_stopped() {
  if (backend_stopped()) return true;
  for (int i = 0; i < count; ++i)
    if (watchers[i]->stop()) return true;
  return false;
}

fault line_stop() {
  if (fault f = backend_stop()) return f;
  for (int i = 0; i < count; ++i)
    if (fault f = watchers[i]->stop()) return f;
  return {};
}
