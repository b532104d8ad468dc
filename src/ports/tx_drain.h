// When the last byte written to a serial driver has left the line: the driver's output queue
// empty, then its word on the transmit shift register; but that word may never come (QEMU's
// FT232 never reports TEMT, a real one only with its next status packet), so one character
// time after the queue emptied the byte counts as gone all the same.
#pragma once
#include <chrono>
#include <functional>

struct tx_drain {
  using clock = std::chrono::steady_clock;

  void wrote();  // a byte went to the driver
  // A byte came from the line after the last write: in stop-and-wait it answers that write,
  // which the target could only answer once it had wholly arrived, so the write has left. No
  // driver is asked.
  void received();
  // `queued`: the driver's output queue (negative: it does not say); `temt` asks the driver for
  // its shift register, 1 empty, 0 shifting, -1 it does not say (then it is not asked again).
  bool left(int queued, const std::function<int()>& temt, clock::time_point now, std::chrono::nanoseconds char_time);

  bool pending = false;    // a byte was written and has not been seen to leave
  bool drained = false;    // the queue has been seen empty since the last write
  bool temt_known = true;  // the driver answers for its shift register
  clock::time_point drained_at{};
};
