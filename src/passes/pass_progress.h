// A pass's progress in the window's title, never on the screen's rows: what runs, how far,
// where and how long is left, once a second at most; then the outcome until the
// operator returns to the menu.
#pragma once
#include <chrono>
#include <string>

#include "common/time_left.h"
#include "link/transfer.h"

// The clock a progress report reads; handed in, so that a test sets the time.
using clock_reader = progress_clock::time_point (*)();

class pass_progress final : public transfer_observer {
 public:
  // `what` names the transfer ("reading EEPROM", "writing"); shown at once.
  explicit pass_progress(std::string what, clock_reader now = progress_clock::now);
  void address_done(uint16_t adr, uint32_t done, uint32_t total) override;

 private:
  std::string what_;
  clock_reader now_;
  progress_clock::time_point start_, shown_;
};

// The title while the closing prompt waits: "tms370: read OK", "tms370: write ERROR".
void pass_title_outcome(const char* pass, bool ok);
// The title of the main menu.
void menu_title();

// The title text for a transfer under way, as pass_progress shows it.
std::string progress_text(const std::string& what, uint32_t done, uint32_t total, uint16_t adr,
                          std::chrono::seconds left);
