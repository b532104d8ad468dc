// The table of undo steps. Fixed size and lock-free, so that a signal handler can walk it.
#include "common/last_words.h"

#include <atomic>

namespace {
constexpr int most = 8;
std::atomic<last_word> steps[most];
}  // namespace

bool add_last_word(last_word step) {
  for (auto& s : steps) {
    last_word none = nullptr;
    if (s.compare_exchange_strong(none, step)) return true;
  }
  return false;
}

void drop_last_word(last_word step) {
  for (auto& s : steps) {
    last_word want = step;
    s.compare_exchange_strong(want, nullptr);
  }
}

void say_last_words() {
  for (auto& s : steps)
    if (last_word step = s.exchange(nullptr)) step();
}
