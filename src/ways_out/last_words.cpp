// The table of undo steps: one slot a step, lock-free, so that a signal handler can walk it.
#include "ways_out/last_words.h"

#include <atomic>

namespace {
constexpr int slots = static_cast<int>(last_word_slot::count);
std::atomic<last_word> steps[slots];
static_assert(std::atomic<last_word>::is_always_lock_free, "the table is walked by signal handlers");
}  // namespace

void add_last_word(last_word_slot slot, last_word step) { steps[static_cast<int>(slot)].store(step); }

void drop_last_word(last_word_slot slot, last_word step) {
  last_word want = step;
  steps[static_cast<int>(slot)].compare_exchange_strong(want, nullptr);
}

void say_last_words() {
  for (auto& s : steps)
    if (last_word step = s.exchange(nullptr)) step();
}
