// An 8250 register model on eight consecutive ports, whose line is a far_end.
#pragma once
#include <cstdint>

#include "ports/far_end.h"
#include "ports/port_io.h"

// Register offsets from the base, and the bits the model acts on.
namespace reg8250 {
inline constexpr uint16_t rbr = 0;  // read, DLAB clear: receiver buffer
inline constexpr uint16_t thr = 0;  // write, DLAB clear: transmitter holding
inline constexpr uint16_t dll = 0;  // DLAB set: divisor latch low
inline constexpr uint16_t ier = 1;  // DLAB clear: interrupt enable
inline constexpr uint16_t dlm = 1;  // DLAB set: divisor latch high
inline constexpr uint16_t iir = 2;  // read: interrupt identification
inline constexpr uint16_t fcr = 2;  // write: FIFO control
inline constexpr uint16_t lcr = 3;  // line control
inline constexpr uint16_t mcr = 4;  // modem control
inline constexpr uint16_t lsr = 5;  // read: line status
inline constexpr uint16_t msr = 6;  // read: modem status
inline constexpr uint16_t scr = 7;  // scratch
inline constexpr uint8_t lcr_dlab = 0x80;
inline constexpr uint8_t lsr_dr = 0x01, lsr_thre = 0x20, lsr_temt = 0x40;
inline constexpr uint8_t iir_none = 0x01;
}  // namespace reg8250

class uart8250 final : public port_io {
 public:
  explicit uart8250(far_end& peer, uint16_t base = 0x3F8) : far_(peer), base_(base) {}
  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

  uint16_t divisor_latch() const { return static_cast<uint16_t>(dlm_ << 8 | dll_); }
  uint8_t line_control() const { return lcr_; }

 private:
  uint8_t status();

  far_end& far_;
  uint16_t base_;
  uint8_t rbr_ = 0, dll_ = 0, dlm_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  int last_lsr_ = -1;  // the LSR value of an unbroken run of LSR reads, or -1
  int same_lsr_ = 0;   // how many reads of that run repeated it
};
