// The DOS build's clocks: the BIOS's tick count (18.2 a second, in the BIOS data area), made
// monotonic across midnight, where it starts again from zero. Coarse, and enough for what reads
// it on DOS: a pass's progress, once a second, and the port backend's spin before its naps.
#include <chrono>
#include <cstdint>

#include "runtime/dos.h"

namespace {
constexpr uint16_t bios_data = 0x40, tick_count = 0x6C;
constexpr uint64_t ticks_a_day = 0x1800B0;
// One tick is 65536 periods of the 1.193182 MHz timer: 54,925,493 ns.
constexpr uint64_t tick_ns = 54'925'493;

uint64_t days = 0;
uint32_t last = 0;

uint32_t ticks() {
  // Read twice, so that an interrupt between the two words cannot tear the count.
  for (;;) {
    uint16_t lo = far_word(bios_data, tick_count), hi = far_word(bios_data, tick_count + 2);
    if (lo == far_word(bios_data, tick_count)) return (uint32_t{hi} << 16) | lo;
  }
}

int64_t now_ns() {
  uint32_t t = ticks();
  if (t < last) ++days;
  last = t;
  return static_cast<int64_t>((days * ticks_a_day + t) * tick_ns);
}
}  // namespace

namespace std::chrono {
inline namespace _V2 {
steady_clock::time_point steady_clock::now() noexcept { return time_point(duration(now_ns())); }
system_clock::time_point system_clock::now() noexcept { return time_point(duration(now_ns())); }
}  // namespace _V2
}  // namespace std::chrono
