// The simulated line. Answers carry the time they reach the host, so pacing needs no thread.
#include "sim/sim_wire.h"

#include "console/console.h"

namespace {
constexpr std::chrono::nanoseconds spin_margin = std::chrono::microseconds(120);
constexpr std::chrono::nanoseconds silent_nap = std::chrono::milliseconds(100);
}  // namespace

std::chrono::nanoseconds char_time(uint16_t divisor, uint8_t lcr) {
  unsigned bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
  unsigned d = divisor ? divisor : 65536;  // a divisor of 0 counts as 65536 on an 8250
  // bits * 16 * d clock periods of 1.8432 MHz, in nanoseconds.
  return std::chrono::nanoseconds(static_cast<long long>(bits) * 16 * d * 1'000'000'000LL / 1'843'200);
}

std::chrono::nanoseconds sim_wire::one_char() const {
  return timing_.paced ? char_time(divisor_, lcr_) : std::chrono::nanoseconds(0);
}

void sim_wire::line(uint16_t divisor, uint8_t lcr) {
  divisor_ = divisor;
  lcr_ = lcr;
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
  auto at = arrived + (a.wrote && timing_.paced ? timing_.program_time : std::chrono::nanoseconds(0));
  for (int i = 0; i < a.count; ++i) {
    if (!rx_.empty() && rx_.back().at > at) at = rx_.back().at;
    at += ch;
    rx_.push_back({a.bytes[i], at});
  }
}

void sim_wire::idle() {
  auto now = clock::now();
  clock::time_point next = clock::time_point::max();
  if (!rx_.empty()) next = rx_.front().at;
  if (tx_free_ > now && tx_free_ < next) next = tx_free_;
  if (next == clock::time_point::max()) {
    wait_input(no_handle, silent_nap);  // a silent target: only a key can change anything
    return;
  }
  // Sleep until just before the byte is due; the caller's polling covers the last stretch,
  // which a sleep would overshoot.
  if (next - now > spin_margin) wait_input(no_handle, next - now - spin_margin);
}
