// Driving the real program's menus in tmux: wait for the main menu, choose a read range, end
// the program with ESC and read its status.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

// The main menu is up, waiting behind "Select number:".
inline ::testing::AssertionResult at_menu(tmux_session& t) {
  if (t.wait_row(6, "Select number:")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no main menu:\n" << t.dump();
}

// "1" in the main menu, then `key` ("1" EEPROM, "2" EEPROM+ROM) at the read menu.
inline ::testing::AssertionResult read_choice(tmux_session& t, const char* key) {
  t.keys("1");
  if (!t.wait_row(8, "Your choise? ->")) return ::testing::AssertionFailure() << "no read menu:\n" << t.dump();
  t.keys(key);
  return ::testing::AssertionSuccess();
}

// ESC in the main menu; the status the shell wrote into `status_file`.
inline std::string quit_status(tmux_session& t, const std::string& status_file) {
  t.keys("Escape");
  return wait_file(status_file);
}
