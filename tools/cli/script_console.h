// tms370-cli's console and waiter: no screen and no keyboard, but the operator's ESC stands for
// a time limit. Once no answer has come for the limit, the keyboard test reports ESC, and the
// line's own rule ends the wait, so the exchanges stay exactly those of tms370.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/waiter.h"
#include "console/console.h"
#include "ports/port_io.h"

class script_console final : public console, public waiter {
 public:
  // `limit` zero: no limit, a wait lasts until its answer comes.
  explicit script_console(std::chrono::milliseconds limit) : limit_(limit) { arm(); }

  void arm();              // a byte has gone out: its answer is awaited from now on
  bool timed_out() const { return timed_out_; }

  void clear() override {}
  void move(int, int) override {}
  void put(const char*) override {}
  int get() override;
  bool hit() override;
  void command(const char*) override {}
  [[noreturn]] void end(int status) override;
  void title(const char*) override {}
  void wait(wait_handle h, std::chrono::nanoseconds most) override;

 private:
  using clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit_;
  clock::time_point deadline_{};
  bool timed_out_ = false;
};

// Port I/O as the program's own, which starts the time limit afresh for each byte sent.
class timed_port final : public port_io {
 public:
  timed_port(port_io& inner, script_console& con) : inner_(inner), con_(con) {}
  uint8_t in(uint16_t port) override { return inner_.in(port); }
  void out(uint16_t port, uint8_t value) override;
  bool down() const override { return inner_.down(); }
  fault why_down() const override { return inner_.why_down(); }

 private:
  port_io& inner_;
  script_console& con_;
  bool dlab_ = false;
};

// Sleeps on a device handle alone, at most so long: the platform's part of the waiter.
void sleep_on(wait_handle h, std::chrono::nanoseconds most);
