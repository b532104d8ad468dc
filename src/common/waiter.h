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
  // Whether a backend may wait in its device's own read instead, bounded by a short time-out of
  // the backend's: where no key can end a wait (tms370-cli's time limit, which the waits above
  // the read still see), or where a key is heard another way and interrupts the read. Such a
  // wait costs one system call, where a sleep on the device and then a read cost two.
  virtual bool waits_in_reads() const { return false; }
  // Around each such read, which may last `longest`. begin_read false: the read is not begun,
  // and the backend calls wait() instead: something of the waiter's own is there already (a key,
  // a key sequence to settle), or its time ends sooner (a time limit). True: from now until
  // end_read(), a key that comes ends the read early.
  virtual bool begin_read(std::chrono::nanoseconds longest) {
    (void)longest;
    return true;
  }
  virtual void end_read() {}
  // Whether a wait sleeps at all. One that does not (DOS's console: a DOS program polls) spares
  // a backend the clock it would read to decide when to sleep.
  virtual bool sleeps() const { return true; }
};

// A waiter that never sleeps: for tests whose lines answer at once or are polled by hand.
struct no_wait final : waiter {
  void wait(wait_handle, std::chrono::nanoseconds) override {}
};
