// What a line backend needs from outside to wait without burning a core: sleep until its
// device is ready, or a key waits, at most so long. The wiring hands one to each backend; where
// the program has a console, the console makes it, so that a key ends the sleep.
#pragma once
#include <chrono>
#include <cstdint>

// A file descriptor on POSIX, an event or file HANDLE on Windows; no_handle for none.
using wait_handle = intptr_t;
inline constexpr wait_handle no_handle = -1;

struct waiter {
  virtual ~waiter() = default;
  // Returns when `h` (unless no_handle) is ready, a key waits, or `most` has passed.
  virtual void wait(wait_handle h, std::chrono::nanoseconds most) = 0;
  // Whether a key can end its waits (a console). One that takes none (tms370-cli's time limit)
  // lets a backend wait in its device's own read, where that costs less than a sleep on the
  // device and then a read (a COM port under Wine); such a read is bounded, so that the waits
  // above it still see the time limit.
  virtual bool takes_keys() const { return true; }
  // Whether a wait sleeps at all. One that does not (DOS's console: a DOS program polls) spares
  // a backend the clock it would read to decide when to sleep.
  virtual bool sleeps() const { return true; }
};

// A waiter that never sleeps: for tests whose lines answer at once or are polled by hand.
struct no_wait final : waiter {
  void wait(wait_handle, std::chrono::nanoseconds) override {}
};
