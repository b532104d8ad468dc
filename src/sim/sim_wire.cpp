// The simulated line. Answers carry the time they reach the host, so pacing needs no thread.
#include "sim/sim_wire.h"

#include <algorithm>

namespace {
constexpr std::chrono::nanoseconds silent_nap = std::chrono::milliseconds(100);
// No sleep is taken to oversleep by more; nor is a longer stretch spun.
constexpr std::chrono::nanoseconds most_lead = std::chrono::microseconds(200);
}  // namespace

std::chrono::nanoseconds sim_wire::one_char() const {
  return timing_.paced ? settings_.char_time() : std::chrono::nanoseconds(0);
}

bool sim_wire::readable() { return !rx_.empty() && rx_.front().at <= clock::now(); }

uint8_t sim_wire::read() {
  uint8_t v = rx_.front().value;
  rx_.pop_front();
  return v;
}

bool sim_wire::sent() { return clock::now() >= tx_free_; }

void sim_wire::write(uint8_t value) {
  if (record_) log_.push_back(value);
  auto now = clock::now();
  auto ch = one_char();
  auto arrived = (tx_free_ > now ? tx_free_ : now) + ch;
  tx_free_ = arrived;
  loader_answer a = loader_feed(target_, value);
  auto at = answer_due(timing_, arrived, ch, a.wrote);
  for (int i = 0; i < a.count; ++i) {
    if (!rx_.empty() && rx_.back().at + ch > at) at = rx_.back().at + ch;  // behind what is still on its way
    rx_.push_back({a.bytes[i], at});
  }
}

void sim_wire::idle() {
  auto now = clock::now();
  clock::time_point next = clock::time_point::max();
  if (!rx_.empty()) next = rx_.front().at;
  if (tx_free_ > now && tx_free_ < next) next = tx_free_;
  if (next == clock::time_point::max()) {
    waiter_.wait(no_handle, silent_nap);  // a silent target: only a key can change anything
    return;
  }
  if (next <= now) return;
  // A sleep ends late by tens of microseconds, and each of the 4,096 characters of an EEPROM read
  // would pay it. So the sleep ends early by as much as the sleeps here have lately overslept,
  // and only what is left then, a few microseconds, is spun: the line's time at a spin's cost of
  // almost nothing (a spin over a fixed 120 us cost the line 2.4x a pseudo-terminal's CPU).
  auto early = next - lead_;
  if (early > now) {
    waiter_.wait(no_handle, early - now);
    now = clock::now();
    if (now < early) return;  // a key ended the sleep: the wait that asked sees to it
    auto over = std::chrono::duration_cast<std::chrono::nanoseconds>(now - early);
    lead_ += (std::min(over, most_lead) - lead_) / 8;
  }
  while (now < next && next - now <= most_lead) now = clock::now();
}
