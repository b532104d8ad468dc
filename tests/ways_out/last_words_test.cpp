// The undo steps: every step the programs have fits at once, and they run in the stated order
// whatever order they were registered in, each once.
#include "ways_out/last_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string ran;
template <char C>
void step() {
  ran += C;
}

TEST(last_words, every_step_fits_and_they_run_temp_file_trace_line_terminal_then_words) {
  ran.clear();
  // Registered as the programs do: the terminal first, the temporary file last.
  add_last_word(last_word_slot::said_after, step<'w'>);
  add_last_word(last_word_slot::terminal, step<'T'>);
  add_last_word(last_word_slot::bar_line, step<'b'>);
  add_last_word(last_word_slot::rx_trigger, step<'r'>);
  add_last_word(last_word_slot::low_latency, step<'l'>);
  add_last_word(last_word_slot::line_settings, step<'s'>);
  add_last_word(last_word_slot::trace, step<'t'>);
  add_last_word(last_word_slot::temp_file, step<'f'>);
  say_last_words();
  EXPECT_EQ(ran, "ftslrbTw");
  say_last_words();
  EXPECT_EQ(ran, "ftslrbTw") << "each step runs once";
  // A step dropped is not run; dropping another slot's step drops nothing.
  add_last_word(last_word_slot::temp_file, step<'f'>);
  add_last_word(last_word_slot::trace, step<'t'>);
  drop_last_word(last_word_slot::temp_file, step<'f'>);
  drop_last_word(last_word_slot::terminal, step<'t'>);
  ran.clear();
  say_last_words();
  EXPECT_EQ(ran, "t");
}
}  // namespace
