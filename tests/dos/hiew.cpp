// The tests' stand-in for the hex editor: it notes the command tail it was started with (the
// file to edit) in HIEW.LOG, one line a start, says so on the screen, and ends. Named HIEW.EXE,
// it is still loaded as a .COM: DOS goes by the file's first bytes, not by its name.
#include <cstdint>

#include "runtime/dos.h"

namespace {
uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

int main() {
  char tail[130];
  uint8_t n = far_byte(own_segment(), 0x80);
  int k = 0;
  for (uint8_t i = 0; i < n && i < 126; ++i) tail[k++] = static_cast<char>(far_byte(own_segment(), static_cast<uint16_t>(0x81 + i)));
  tail[k++] = '\r';
  tail[k++] = '\n';
  static const char log_name[] = "HIEW.LOG";
  dos_regs r;
  r.ax = 0x3D01;
  r.dx = near(log_name);
  dos_call(r);
  if (r.carry) {
    r = {};
    r.ax = 0x3C00;
    r.dx = near(log_name);
    dos_call(r);
    if (r.carry) return 1;
  }
  uint16_t h = r.ax;
  r = {};
  r.ax = 0x4202;  // append
  r.bx = h;
  dos_call(r);
  r = {};
  r.ax = 0x4000;
  r.bx = h;
  r.cx = static_cast<uint16_t>(k);
  r.dx = near(tail);
  dos_call(r);
  r = {};
  r.ax = 0x3E00;
  r.bx = h;
  dos_call(r);
  static const char said[] = "hiew stand-in ran\r\n$";
  r = {};
  r.ax = 0x0900;
  r.dx = near(said);
  dos_call(r);
  return 0;
}
