// guard_ways_out on DOS: the break vectors taken over (ways_out/breaks_dos.h), and every end,
// exit, a break at a wait, abort, run through the undo steps; the vectors go back to what DOS
// had by the runtime's last step, whatever way the program ends, so that no handler of a program
// that has gone is left in the vector table.
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "runtime/dos.h"
#include "ways_out/breaks_dos.h"
#include "ways_out/last_words.h"
#include "ways_out/ways_out.h"

// The handlers: a mark in the code segment (CS is the program's, whatever DS holds when the
// interrupt comes), and a return; int 24h answers "fail" (3).
asm(R"(
  .text
  .globl dos_break_mark, dos_break_isr, dos_critical_isr
dos_break_mark:
  .byte 0
dos_break_isr:
  movb $1, %cs:dos_break_mark
  iretw
dos_critical_isr:
  movb $3, %al
  iretw
)");

extern "C" {
extern volatile uint8_t dos_break_mark;
void dos_break_isr();
void dos_critical_isr();
}

namespace {
constexpr uint8_t ctrl_break = 0x1B, ctrl_c = 0x23, critical = 0x24;
constexpr uint8_t taken[] = {ctrl_break, ctrl_c, critical};
uint32_t dos_had[sizeof taken];
bool guarded = false, ours = false;
volatile sig_atomic_t ending = 0;

// What a break ends the program with: 128 plus SIGINT, as a shell on the other builds shows it,
// so that a batch file's IF ERRORLEVEL tells it from a normal end.
constexpr int break_status = 128 + SIGINT;

uint32_t handler(void (*f)()) {
  return (uint32_t{own_segment()} << 16) | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(f));
}

void take_vectors() {
  set_vector(ctrl_break, handler(dos_break_isr));
  set_vector(ctrl_c, handler(dos_break_isr));
  set_vector(critical, handler(dos_critical_isr));
  ours = true;
}

void give_vectors_back() {
  if (!ours) return;
  for (size_t i = 0; i < sizeof taken; ++i) set_vector(taken[i], dos_had[i]);
  ours = false;
}

void at_exit() { say_last_words(); }
}  // namespace

void guard_ways_out() {
  if (guarded) return;
  guarded = true;
  for (size_t i = 0; i < sizeof taken; ++i) dos_had[i] = get_vector(taken[i]);
  dos_final_step = give_vectors_back;
  take_vectors();
  std::atexit(at_exit);
}

bool break_seen() { return dos_break_mark != 0; }
void clear_break() { dos_break_mark = 0; }

void hand_breaks_back() { give_vectors_back(); }
void take_breaks_again() {
  if (!guarded) return;
  clear_break();
  take_vectors();
}

void set_end_signal_hook(end_signal_hook) {}

int ending_signal() { return ending; }

void end_by_signal(int sig) {
  ending = sig;
  say_last_words();
  _Exit(128 + sig);
}

// DOS's own break says "^C" and starts a new row where the cursor stands, so that the prompt
// after the program starts its own; the screen is the BIOS's, as the console draws it.
void say_break() {
  for (const char* c = "^C\r\n"; *c; ++c) {
    dos_regs r;
    r.ax = static_cast<uint16_t>(bios_teletype | static_cast<uint8_t>(*c));
    r.bx = static_cast<uint16_t>(far_byte(bios_data, bios_page) << 8);
    int_call<0x10>(r);
  }
}

void end_by_break() {
  ending = SIGINT;
  say_break();
  say_last_words();
  _Exit(break_status);
}
