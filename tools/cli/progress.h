// The progress bar on standard error, one row that fits the terminal's width as it is now. A way
// out clears it too (on_cancel(&bar_shown)).
#pragma once
#include <chrono>
#include <csignal>
#include <cstdint>

#include "link/transfer.h"

extern volatile sig_atomic_t bar_shown;
void clear_bar();

// It counts the addresses itself: --changed-only feeds one bar from many one-address transfers.
class progress_bar final : public transfer_observer {
 public:
  progress_bar(bool shown, uint32_t total);
  void address_done(uint16_t adr, uint32_t, uint32_t) override;

 private:
  using clock_type = std::chrono::steady_clock;
  bool shown_;
  uint32_t total_;
  uint32_t done_ = 0;
  clock_type::time_point start_, drawn_{};
};
