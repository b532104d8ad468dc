// time_limit: a deadline after each byte sent.
#include "cli/time_limit.h"

// Keeps one deadline, which arm() moves on with each byte sent; stop() reports it once passed, and
// the waits are cut to it.
time_limit::time_limit(std::chrono::milliseconds limit)
    : limit_(limit), words_("no answer within " + std::to_string(limit.count()) + " ms") {
  arm();
}

// Without a limit the deadline is the clock's maximum, which wait() also tests for.
void time_limit::arm() { deadline_ = limit_.count() ? clock::now() + limit_ : clock::time_point::max(); }

fault time_limit::stop() const {
  if (clock::now() < deadline_) return {};
  return with_cause(refused_because("the line", words_), fault_cause::no_answer);
}

bool time_limit::begin_read(std::chrono::nanoseconds longest) { return deadline_ - clock::now() >= longest; }

void time_limit::wait(wait_handle h, std::chrono::nanoseconds most) {
  if (deadline_ != clock::time_point::max()) {
    auto left = deadline_ - clock::now();
    // Returns without sleeping, so that the caller can ask stop() at once.
    if (left <= std::chrono::nanoseconds(0)) return;
    if (left < most) most = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
  }
  sleep_on(h, most);
}
