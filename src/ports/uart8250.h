// An 8250 register model on eight consecutive ports, whose wire is a far_end.
#pragma once
#include <cstdint>

#include "common/uart_regs.h"
#include "ports/far_end.h"
#include "ports/port_io.h"

class uart8250 final : public port_io {
 public:
  explicit uart8250(far_end& end, uint16_t base = uart_regs::com1) : far_(end), base_(base) {}
  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  fault stop() const override { return far_.stop(); }

  uint16_t divisor_latch() const { return static_cast<uint16_t>(dlm_ << 8 | dll_); }

 private:
  uint8_t status();

  far_end& far_;
  uint16_t base_;
  uint8_t rbr_ = 0, dll_ = 0, dlm_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  int last_lsr_ = -1;  // the LSR value of an unbroken run of LSR reads, or -1
  int same_lsr_ = 0;   // how many reads of that run repeated it
};
