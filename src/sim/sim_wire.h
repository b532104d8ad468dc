// The line to a simulated loader, as the far end of the 8250 model: instant for tests, or paced
// like a real cable (one character time per byte each way, programming time per EEPROM write).
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/line_settings.h"
#include "common/waiter.h"
#include "ports/far_end.h"
#include "sim/loader.h"

struct sim_timing {
  bool paced = false;                    // characters take the time the line settings give
  std::chrono::nanoseconds program_time{0};  // a target's EEPROM write, on top
};

inline constexpr sim_timing sim_instant{};
inline constexpr sim_timing sim_paced{true, std::chrono::milliseconds(10)};

// When the answer to a byte reaches the host: one character time after the byte reached the
// target, plus the target's programming time for an EEPROM write; nothing added when unpaced.
template <class time_point>
time_point answer_due(const sim_timing& t, time_point arrived, std::chrono::nanoseconds one_char, bool wrote) {
  if (!t.paced) return arrived;
  return arrived + (wrote ? t.program_time : std::chrono::nanoseconds(0)) + one_char;
}

// When a paced target at the far end of a real device (tms370-target) answers a byte it read at
// `read_at`: two character times later (one for the byte to reach a board, one for the answer
// to come back; a pseudo-terminal carries no time of its own, so the read is the byte's start),
// plus the programming time after an EEPROM write. Never earlier: a host that writes late is
// late, as it would be on a real line, so the target forgives no host its latency.
template <class time_point>
time_point strict_due(const sim_timing& t, time_point read_at, std::chrono::nanoseconds one_char, bool wrote) {
  return answer_due(t, read_at + one_char, one_char, wrote);
}

class sim_wire final : public far_end {
 public:
  using clock = std::chrono::steady_clock;
  // `record` keeps every byte the host sends, for a test to look at; the program keeps none.
  sim_wire(loader& target, sim_timing timing, waiter& w, bool record = false)
      : target_(target), timing_(timing), waiter_(w), record_(record) {}

  void apply(const line_settings& s) override { settings_ = s; }
  bool readable() override;
  uint8_t read() override;
  bool sent() override;
  void write(uint8_t value) override;
  void idle() override;

  // A byte that arrives at the host without being asked for (left over from an earlier talk).
  void inject(uint8_t value) { rx_.push_back({value, clock::now()}); }
  // Every byte the host has sent, in order, when recording.
  const std::vector<uint8_t>& sent_bytes() const { return log_; }
  const line_settings& settings() const { return settings_; }

 private:
  struct arriving {
    uint8_t value;
    clock::time_point at;
  };
  std::chrono::nanoseconds one_char() const;

  loader& target_;
  sim_timing timing_;
  waiter& waiter_;
  bool record_;
  line_settings settings_ = line_9600_8n1();
  std::deque<arriving> rx_;
  clock::time_point tx_free_{};
  std::vector<uint8_t> log_;
  // How much earlier than a due time a sleep here ends: what the sleeps have lately overslept.
  std::chrono::nanoseconds lead_ = std::chrono::microseconds(50);
};
