// The simulated line. Answers carry the time they reach the host, so pacing needs no thread.
#include "sim/sim_wire.h"

namespace {
constexpr std::chrono::nanoseconds silent_nap = std::chrono::milliseconds(100);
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
  // Sleep until the byte is due, and no spin over the last stretch: the built-in line is for
  // trying the program, and a sleep's overshoot (tens of microseconds) costs less than a spin's
  // CPU.
  if (next > now) waiter_.wait(no_handle, next - now);
}
