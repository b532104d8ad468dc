// tx_drain: the "byte has left" rule, apart from the driver calls, so that a table can try it.
#include "ports/tx_drain.h"

void tx_drain::wrote() {
  pending = true;
  drained = false;
}

void tx_drain::received() { pending = false; }

bool tx_drain::left(int queued, const std::function<int()>& temt, clock::time_point now,
                    std::chrono::nanoseconds char_time) {
  if (!pending) return true;
  if (queued > 0) {
    drained = false;
    return false;
  }
  if (!drained) {
    drained = true;
    drained_at = now;
  }
  if (temt_known && now - drained_at < char_time) {
    int empty = temt();
    if (empty == 0) return false;
    if (empty < 0) temt_known = false;
  }
  pending = false;
  return true;
}
