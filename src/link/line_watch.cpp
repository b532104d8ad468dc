// The watchers of the line, a small fixed list, and the line's stop: the backend's own (a
// device gone) first, then a watcher's.
#include "link/line_watch.h"

#include <cstdio>
#include <cstdlib>

#include "ports/port_io.h"

namespace {
constexpr int most_watchers = 4;
line_watcher* watchers[most_watchers];
}  // namespace

void watch_line(line_watcher* w) {
  for (auto& slot : watchers)
    if (!slot || slot == w) {
      slot = w;
      return;
    }
  std::fputs("tms370: too many watchers of the line\n", stderr);  // a fault of the program's own
  std::abort();
}

void unwatch_line(line_watcher* w) {
  for (auto& slot : watchers)
    if (slot == w) slot = nullptr;
}

void tell_sent(uint8_t byte) {
  for (line_watcher* w : watchers)
    if (w) w->sent(byte);
}

void tell_received(uint8_t byte) {
  for (line_watcher* w : watchers)
    if (w) w->received(byte);
}

void tell_emptied(uint8_t byte, bool looked) {
  for (line_watcher* w : watchers)
    if (w) w->emptied(byte, looked);
}

void tell_looked(uint8_t lsr) {
  for (line_watcher* w : watchers)
    if (w) w->looked(lsr);
}

void tell_frame(uint16_t adr, int position) {
  for (line_watcher* w : watchers)
    if (w) w->frame(adr, position);
}

void tell_failure(const fault* stop) {
  for (line_watcher* w : watchers)
    if (w) w->failed(stop);
}

void tell_event(const std::string& text) {
  for (line_watcher* w : watchers)
    if (w) w->event(text);
}

fault line_stop() {
  if (fault f = backend_stop()) return f;
  for (line_watcher* w : watchers)
    if (w)
      if (fault f = w->stop()) return f;
  return {};
}
