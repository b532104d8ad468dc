// What a terminal sends for a key, turned into the codes of a PC keyboard: a character's own
// code, or for an extended key 0 and then the PC scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct key_code {
  int code;     // 0..255
  bool second;  // the scan code that follows a 0 (never taken for a Ctrl-C)
};

// Decodes from the start of in[0..n) and returns how many bytes it used. A sequence that may
// still be incomplete is left unused unless `final` says no more bytes are coming soon; then a
// lone ESC is the key ESC and a cut-off control sequence is dropped, never taken as ESC.
size_t decode_keys(const uint8_t* in, size_t n, bool final, std::vector<key_code>& out);

// The codes of a PC keyboard that the system acts on.
inline constexpr int key_esc = 27;

// Scan codes used by the decoder, for whoever needs to name them.
inline constexpr int scan_up = 72, scan_down = 80, scan_left = 75, scan_right = 77;
inline constexpr int scan_home = 71, scan_end = 79, scan_pgup = 73, scan_pgdn = 81;
inline constexpr int scan_ins = 82, scan_del = 83, scan_f1 = 59, scan_f11 = 133;
