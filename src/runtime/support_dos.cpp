// What the compiler and the C++ headers call on a 386 that the DOS build has no library for:
// 64-bit division, the atomics of a machine without CMPXCHG (one thread, so plain loads and
// stores with interrupts held off), and the library's throws, which end the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/dos.h"

namespace {
// A 64-bit value and its two 32-bit halves, low first.
union halves {
  uint64_t v;
  uint32_t w[2];
  explicit halves(uint64_t x) : v(x) {}
  halves(uint32_t lo, uint32_t hi) : w{lo, hi} {}
};

uint64_t divide(uint64_t n, uint64_t d, uint64_t* rest) {
  if (d == 0) dos_fatal("tms370: division by zero\r\n");
  uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << bit;
    }
  }
  if (rest) *rest = r;
  return q;
}

// Interrupts off around a read-modify-write, so that a handler sees the value before or after.
uint32_t hold_interrupts() {
  uint32_t f;
  asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(f) : : "memory");
  return f;
}
void let_interrupts(uint32_t f) { asm volatile("pushl %0\n\tpopfl" : : "r"(f) : "memory", "cc"); }
}  // namespace

extern "C" {
// The 64-bit shifts that -Oz leaves to the library, on the two 32-bit halves (a shift of the
// whole here could be compiled into a call of itself).
uint64_t __ashldi3(uint64_t v, int n) {
  halves h{v};
  if (n >= 64) return 0;
  if (n >= 32) return halves(0, h.w[0] << (n - 32)).v;
  if (n == 0) return v;
  return halves(h.w[0] << n, (h.w[1] << n) | (h.w[0] >> (32 - n))).v;
}
uint64_t __lshrdi3(uint64_t v, int n) {
  halves h{v};
  if (n >= 64) return 0;
  if (n >= 32) return halves(h.w[1] >> (n - 32), 0).v;
  if (n == 0) return v;
  return halves((h.w[0] >> n) | (h.w[1] << (32 - n)), h.w[1] >> n).v;
}
int64_t __ashrdi3(int64_t v, int n) {
  halves h{static_cast<uint64_t>(v)};
  auto hi = static_cast<int32_t>(h.w[1]);
  auto sign = static_cast<uint32_t>(hi >> 31);
  if (n >= 64) return static_cast<int64_t>(halves(sign, sign).v);
  if (n >= 32) return static_cast<int64_t>(halves(static_cast<uint32_t>(hi >> (n - 32)), sign).v);
  if (n == 0) return v;
  return static_cast<int64_t>(halves((h.w[0] >> n) | (h.w[1] << (32 - n)), static_cast<uint32_t>(hi >> n)).v);
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return divide(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  divide(n, d, &r);
  return r;
}
int64_t __divdi3(int64_t n, int64_t d) {
  bool neg = (n < 0) != (d < 0);
  uint64_t q = divide(n < 0 ? 0 - static_cast<uint64_t>(n) : n, d < 0 ? 0 - static_cast<uint64_t>(d) : d, nullptr);
  return neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}
int64_t __moddi3(int64_t n, int64_t d) {
  uint64_t r;
  divide(n < 0 ? 0 - static_cast<uint64_t>(n) : n, d < 0 ? 0 - static_cast<uint64_t>(d) : d, &r);
  return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

bool __atomic_compare_exchange_4(volatile void* p, void* expected, uint32_t desired, bool, int, int) {
  auto* v = static_cast<volatile uint32_t*>(p);
  auto* e = static_cast<uint32_t*>(expected);
  uint32_t f = hold_interrupts();
  bool same = *v == *e;
  if (same) *v = desired;
  else *e = *v;
  let_interrupts(f);
  return same;
}
}

namespace std {
void __throw_bad_alloc() { dos_fatal("tms370: out of memory\r\n"); }
void __throw_length_error(const char*) { dos_fatal("tms370: length error\r\n"); }
void __throw_logic_error(const char*) { dos_fatal("tms370: logic error\r\n"); }
void __throw_out_of_range(const char*) { dos_fatal("tms370: out of range\r\n"); }
void __throw_out_of_range_fmt(const char*, ...) { dos_fatal("tms370: out of range\r\n"); }
void __throw_bad_function_call() { dos_fatal("tms370: bad function call\r\n"); }
void __throw_bad_array_new_length() { dos_fatal("tms370: bad array length\r\n"); }
void __throw_invalid_argument(const char*) { dos_fatal("tms370: invalid argument\r\n"); }
}  // namespace std
