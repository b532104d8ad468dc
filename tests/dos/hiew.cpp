// The tests' stand-in for the hex editor: it notes the command tail it was started with (the
// file to edit) and the break and critical-error vectors it finds in HIEW.LOG, says so on the
// screen, takes a second (as an editor takes time), notes "ended" and ends, so that a test sees
// whether the menu came back only after it. Built as a .COM and copied as HIEW.EXE, as a user
// makes their own editor the one that `3` runs: DOS goes by the file's first bytes, not by its
// name.
#include <cstdint>

#include "runtime/dos.h"

namespace {
uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Appends `n` bytes of `text` to HIEW.LOG, made where it is missing.
void note(const char* text, int n) {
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
    if (r.carry) return;
  }
  uint16_t h = r.ax;
  r = {};
  r.ax = 0x4202;  // append
  r.bx = h;
  dos_call(r);
  r = {};
  r.ax = 0x4000;
  r.bx = h;
  r.cx = static_cast<uint16_t>(n);
  r.dx = near(text);
  dos_call(r);
  r = {};
  r.ax = 0x3E00;
  r.bx = h;
  dos_call(r);
}

// About a second: 18 ticks of the BIOS's timer (0040:006C counts 18.2 a second).
void take_a_second() {
  uint16_t from = far_word(bios_data, 0x6C);
  while (static_cast<uint16_t>(far_word(bios_data, 0x6C) - from) < 19) {
  }
}
}  // namespace

int main() {
  char tail[130];
  uint8_t n = far_byte(own_segment(), 0x80);
  int k = 0;
  for (uint8_t i = 0; i < n && i < 126; ++i) tail[k++] = static_cast<char>(far_byte(own_segment(), static_cast<uint16_t>(0x81 + i)));
  tail[k++] = '\r';
  tail[k++] = '\n';
  note(tail, k);
  // The vectors a program that runs now finds for Ctrl-Break (1Bh), Ctrl-C (23h) and critical
  // errors (24h): DOS's own while the editor runs, never those of the program that started it.
  char vectors[64] = "vectors";
  int v = 7;
  static const char digits[] = "0123456789ABCDEF";
  static const uint8_t looked_at[] = {0x1B, 0x23, 0x24};
  for (uint8_t n : looked_at) {
    uint32_t at = get_vector(n);
    vectors[v++] = ' ';
    for (int i = 7; i >= 0; --i) {
      vectors[v++] = digits[(at >> (4 * i)) & 15];
      if (i == 4) vectors[v++] = ':';
    }
  }
  vectors[v++] = '\r';
  vectors[v++] = '\n';
  note(vectors, v);
  static const char said[] = "hiew stand-in ran\r\n$";
  dos_regs r;
  r.ax = 0x0900;
  r.dx = near(said);
  dos_call(r);
  take_a_second();
  static const char ended[] = "ended\r\n";
  note(ended, sizeof ended - 1);
  return 0;
}
