// The DOS build's heap: a fixed arena between the program's data and its stack (com.ld), first
// fit with neighbours merged on free. The few strings and small vectors of a run live here; the
// image buffer never does (runtime/cells_dos.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/dos.h"

extern "C" char __heap_start[], __heap_end[];

namespace {
// Every block starts with its header; sizes count the header and stay multiples of 4.
struct block {
  uint32_t size;
  uint32_t used;
};
constexpr uint32_t header = sizeof(block);

bool ready = false;

block* first() { return reinterpret_cast<block*>(__heap_start); }
block* end_of_heap() { return reinterpret_cast<block*>(__heap_end); }
block* next(block* b) { return reinterpret_cast<block*>(reinterpret_cast<char*>(b) + b->size); }

void set_up() {
  first()->size = static_cast<uint32_t>(__heap_end - __heap_start);
  first()->used = 0;
  ready = true;
}
}  // namespace

extern "C" {
void* malloc(size_t n) noexcept {
  if (!ready) set_up();
  if (n > static_cast<size_t>(__heap_end - __heap_start)) return nullptr;
  uint32_t want = static_cast<uint32_t>((n + header + 3) & ~size_t{3});
  for (block* b = first(); b < end_of_heap(); b = next(b)) {
    if (b->used) continue;
    // Free neighbours are merged here too, so that a free that leaves them apart costs nothing.
    while (next(b) < end_of_heap() && !next(b)->used) b->size += next(b)->size;
    if (b->size < want) continue;
    if (b->size - want >= header + 4) {
      block* rest = reinterpret_cast<block*>(reinterpret_cast<char*>(b) + want);
      rest->size = b->size - want;
      rest->used = 0;
      b->size = want;
    }
    b->used = 1;
    return b + 1;
  }
  return nullptr;
}

void free(void* p) noexcept {
  if (p) (static_cast<block*>(p) - 1)->used = 0;
}

void* calloc(size_t count, size_t size) noexcept {
  if (size && count > SIZE_MAX / size) return nullptr;
  void* p = malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t n) noexcept {
  if (!p) return malloc(n);
  size_t had = (static_cast<block*>(p) - 1)->size - header;
  if (n <= had) return p;
  void* q = malloc(n);
  if (q) {
    std::memcpy(q, p, had);
    free(p);
  }
  return q;
}
}

// Without exceptions, a heap that runs out ends the program: nothing above the runtime could
// carry on without the object it asked for.
void* operator new(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) dos_fatal("tms370: out of memory\r\n");
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
