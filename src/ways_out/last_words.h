// Undo steps that must run on every way the program ends, a fatal signal included: whoever
// changed something outside the process (a driver setting) registers how to put it back.
#pragma once

// An undo step runs at most once, may run inside a signal handler, and so uses only
// async-signal-safe calls.
using last_word = void (*)();

// Every step the programs have, one slot each, in the order the steps run: the temporary file
// first (nothing half-made stays behind), then the trace (written while tms370 can still take
// the ESC that gives a stalled one up), then the line's settings, then the terminal, and last
// what is said after the terminal has been handed back. A slot per step, so that a registration
// can never find the table full.
enum class last_word_slot {
  temp_file,
  trace,
  line_settings,  // the device's termios (Windows: its DCB and time-outs)
  low_latency,
  rx_trigger,
  bar_line,  // tms370-cli's progress bar
  terminal,
  said_after,  // words for the operator, once the terminal is theirs again
  spare,       // for a test's own step
  count
};

// Puts `step` in its slot (a step already there is replaced).
void add_last_word(last_word_slot slot, last_word step);
// Empties the slot if `step` is in it.
void drop_last_word(last_word_slot slot, last_word step);
// Runs every registered step once, in slot order; async-signal-safe.
void say_last_words();
