// An image's cells in a block of DOS's memory (int 21h, 48h), FS set to it for as long as it is
// held. The cells start one paragraph in, so that no cell sits at offset 0, a null pointer.
#include <cstdint>

#include "common/cells.h"
#include "runtime/dos.h"

namespace {
constexpr uint16_t first_cell = 16;
uint16_t held = 0;  // the block's segment; 0: none
}  // namespace

cell* take_cells(uint16_t n) {
  if (held) return nullptr;
  dos_regs r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>((uint32_t{n} + first_cell + 15) >> 4);
  dos_call(r);
  if (r.carry) return nullptr;
  held = r.ax;
  asm volatile("mov %w0, %%fs" : : "r"(held) : "memory");
  cell* c = reinterpret_cast<cell*>(uintptr_t{first_cell});
  for (uint32_t k = 0; k < n; ++k) c[k] = 0x00;
  return c;
}

void give_back_cells(cell* c) {
  if (!c || !held) return;
  uint16_t seg = held;
  held = 0;
  uint32_t a = 0x4900;
  asm volatile("push %%es\n\tmov %w1, %%es\n\tint $0x21\n\tpop %%es" : "+a"(a) : "r"(seg) : "memory", "cc");
}
