// The tests' reference screen on DOS: every character code 0-255 in the text screen's memory,
// 32 to a row on rows 1-8, grey on black, so that a screenshot of it teaches the screen reader
// each glyph; then it waits for a key and clears the screen.
#include <cstdint>

#include "runtime/dos.h"

int main() {
  constexpr uint16_t text_screen = 0xB800;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col)
      far_put_word(text_screen, static_cast<uint16_t>((row * 80 + col) * 2), 0x0720);
  for (int code = 0; code < 256; ++code)
    far_put_word(text_screen, static_cast<uint16_t>(((code / 32) * 80 + code % 32) * 2), static_cast<uint16_t>(0x0700 | code));
  dos_regs r;
  r.ax = 0x0200;  // the cursor off the glyphs, on the last row
  r.dx = 0x1800;
  int_call<0x10>(r);
  r = {};
  int_call<0x16>(r);
  return 0;
}
