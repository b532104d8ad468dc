// The tests' drive of a Ctrl-Break that lands inside the console's keyboard test: built with the
// DOS console's own file and, in place of the program's break handling, one that models the
// break's interrupt as coming just after the break mark was read the first time (its 0000 key
// into the BIOS keyboard's buffer, the mark set). A test that asks the mark before it looks at
// the buffer sees the key alone, and the wait would go on; the console's keyboard test must end
// the program with the break (status 130) within a few looks.
#include <cstdint>
#include <cstdlib>

#include "console/terminal.h"
#include "runtime/dos.h"
#include "ways_out/breaks_dos.h"
#include "ways_out/ways_out.h"

namespace {
bool mark = false, fired = false;
constexpr uint16_t key_head = 0x1A, key_tail = 0x1C;

// What the BIOS's Ctrl-Break does to its keyboard buffer: the buffer emptied, a 0000 key in it.
void break_key_into_buffer() {
  uint16_t head = far_word(bios_data, key_head);
  far_put_word(bios_data, head, 0x0000);
  uint16_t tail = static_cast<uint16_t>(head + 2);
  if (tail == far_word(bios_data, 0x82)) tail = far_word(bios_data, 0x80);  // the buffer's end: wrap
  far_put_word(bios_data, key_tail, tail);
}
}  // namespace

bool break_seen() {
  bool was = mark;
  if (!fired) {
    fired = true;
    break_key_into_buffer();
    mark = true;
  }
  return was;
}
void clear_break() { mark = false; }
void hand_breaks_back() {}
void take_breaks_again() {}
void guard_ways_out() {}
void set_end_signal_hook(end_signal_hook) {}
int ending_signal() { return 0; }
void end_by_signal(int sig) { std::exit(128 + sig); }
void end_by_break() { std::exit(130); }

int main() {
  terminal& con = platform_terminal();
  if (con.open()) return 2;
  // The keyboard buffer empty to begin with.
  far_put_word(bios_data, key_tail, far_word(bios_data, key_head));
  for (int look = 0; look < 8; ++look)
    if (con.hit()) con.get();
  return 0;  // the break was lost
}
