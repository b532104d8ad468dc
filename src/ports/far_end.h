// What stands behind the 8250 model's wire: the simulated loader, a serial device, a COM port.
#pragma once
#include <cstdint>

#include "common/fault.h"
#include "common/line_settings.h"

struct far_end {
  virtual ~far_end() = default;
  // The line settings programmed into the UART, decoded, whenever LCR is written with DLAB
  // clear.
  virtual void apply(const line_settings& s) = 0;
  virtual bool readable() = 0;  // a received byte waits
  virtual uint8_t read() = 0;   // takes it; only called when readable()
  virtual bool sent() = 0;      // the last byte written has wholly left
  virtual void write(uint8_t value) = 0;
  // The UART is being polled and nothing has changed since the last look: sleep until
  // something may have (a byte, the transmitter done, a key), for a bounded time.
  virtual void idle() = 0;
  // Why the line stopped, once it has (the device went away, a write it would not take,
  // settings it refused): a fault whose cause is gone. Cheap to ask, and asked often.
  virtual fault stop() const { return {}; }
};
