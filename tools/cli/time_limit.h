// tms370-cli's time limit on the answers: a watcher of the line that stops it once no answer has
// come for the limit, and the waiter of the line's backend, whose sleeps end when it runs out.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "common/fault.h"
#include "common/waiter.h"
#include "link/line_watch.h"

class time_limit final : public line_watcher, public waiter {
 public:
  // `limit` zero: no limit, a wait lasts until its answer comes.
  explicit time_limit(std::chrono::milliseconds limit);

  // The limit starts afresh: at the start of a transfer, and with each byte sent.
  void arm();
  // "no answer within 1000 ms", the words of every message and trace row that tell of it.
  const std::string& words() const { return words_; }

  void sent(uint8_t) override { arm(); }
  fault stop() const override;
  void wait(wait_handle h, std::chrono::nanoseconds most) override;
  bool waits_in_reads() const override { return true; }  // tms370-cli has no keyboard
  // A read that could outlast the limit is not begun: the rest of the limit is a sleep of just
  // that long, so that a limit ends when it is due and not at the read's end.
  bool begin_read(std::chrono::nanoseconds longest) override;

 private:
  using clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit_;
  clock::time_point deadline_{};
  std::string words_;
};

// Sleeps on a device handle alone, at most so long: the platform's part of the waiter.
void sleep_on(wait_handle h, std::chrono::nanoseconds most);
