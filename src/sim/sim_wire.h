// The line to a simulated loader, as the far end of the 8250 model: instant for tests, or paced
// like a real cable (one character time per byte each way, programming time per EEPROM write).
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "ports/far_end.h"
#include "sim/loader.h"

struct sim_timing {
  bool paced = false;                    // characters take the time the line settings give
  std::chrono::nanoseconds program_time{0};  // a target's EEPROM write, on top
};

inline constexpr sim_timing sim_instant{};
inline constexpr sim_timing sim_paced{true, std::chrono::milliseconds(10)};

// One character on the line: start bit, data bits, parity, stop bits, at the 8250's clock.
std::chrono::nanoseconds char_time(uint16_t divisor, uint8_t lcr);

class sim_wire final : public far_end {
 public:
  using clock = std::chrono::steady_clock;
  // `record` keeps every byte the host sends, for a test to look at; the program keeps none.
  sim_wire(loader& target, sim_timing timing, bool record = false)
      : target_(target), timing_(timing), record_(record) {}

  void line(uint16_t divisor, uint8_t lcr) override;
  bool readable() override;
  uint8_t read() override;
  bool sent() override;
  void write(uint8_t value) override;
  void idle() override;

  // A byte that arrives at the host without being asked for (left over from an earlier talk).
  void inject(uint8_t value) { rx_.push_back({value, clock::now()}); }
  // Every byte the host has sent, in order, when recording.
  const std::vector<uint8_t>& sent_bytes() const { return log_; }
  uint16_t divisor() const { return divisor_; }
  uint8_t lcr() const { return lcr_; }

 private:
  struct arriving {
    uint8_t value;
    clock::time_point at;
  };
  std::chrono::nanoseconds one_char() const;

  loader& target_;
  sim_timing timing_;
  bool record_;
  uint16_t divisor_ = 0;
  uint8_t lcr_ = 0;
  std::deque<arriving> rx_;
  clock::time_point tx_free_{};
  std::vector<uint8_t> log_;
};
