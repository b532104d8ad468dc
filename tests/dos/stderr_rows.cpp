// The tests' look at standard error's line ends on DOS: handle 2 made a file (ROWS.TXT, by
// DOS's force-duplicate call), two rows written through the runtime's stderr, so that a test
// sees the bytes themselves: DOSBox's console adds a CR of its own and would hide a row that
// ended in LF alone.
#include <cstdint>
#include <cstdio>

#include "runtime/dos.h"

int main() {
  static const char name[] = "ROWS.TXT";
  dos_regs r;
  r.ax = 0x3C00;  // create
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  dos_call(r);
  if (r.carry) return 1;
  uint16_t h = r.ax;
  r = {};
  r.ax = 0x4600;  // force handle 2 to be the file
  r.bx = h;
  r.cx = 2;
  dos_call(r);
  if (r.carry) return 1;
  std::fputs("row one\nrow two\n", stderr);
  return 0;
}
