// A port backend that records every access and answers LSR and RBR reads from scripts.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "common/uart_regs.h"
#include "ports/port_io.h"

struct port_op {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const port_op&) const = default;
};

class scripted_port final : public port_io {
 public:
  std::vector<port_op> ops;
  std::deque<uint8_t> lsr;  // values for LSR reads, in order; the last one repeats
  std::deque<uint8_t> rbr;  // values for RBR reads; 0 when empty

  uint8_t in(uint16_t port) override {
    uint8_t v = 0;
    if (port == uart_regs::com1 + uart_regs::lsr) {
      v = lsr.empty() ? 0 : lsr.front();
      if (lsr.size() > 1) lsr.pop_front();
    } else if (port == uart_regs::com1 + uart_regs::rbr && !rbr.empty()) {
      v = rbr.front();
      rbr.pop_front();
    }
    ops.push_back({false, port, v});
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    ops.push_back({true, port, value});
  }
  std::vector<uint8_t> written(uint16_t port) const {
    std::vector<uint8_t> v;
    for (const auto& o : ops)
      if (o.write && o.port == port) v.push_back(o.value);
    return v;
  }
};
