// The main menu through the fake console: its screen row by row and its dispatch table.
#include "driver/menu.h"

#include <gtest/gtest.h>

#include "support/ends_program.h"
#include "support/screens.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"

namespace {
void expect_menu(const fake_console& con) {
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(con.row(r), main_menu_screen[size_t(r - 1)]) << "row " << r;
  for (int r = 7; r <= 25; ++r) EXPECT_EQ(con.row(r), "") << "row " << r;
  EXPECT_EQ(con.cursor_col(), main_menu_cursor.first);
  EXPECT_EQ(con.cursor_row(), main_menu_cursor.second);
}

// Runs the menu until the program ends; returns the exit status.
int run(sim_rig&) {
  int st = end_status([] { main_menu(); });
  if (st < 0) ADD_FAILURE() << "the menu returned";
  return st;
}

struct menu_test : ::testing::Test {
  temp_dir dir;
  sim_rig rig;
};

TEST_F(menu_test, esc_ends_with_status_0_leaving_the_menu_and_the_cursor_behind_the_prompt) {
  rig.con.type({27});
  EXPECT_EQ(run(rig), 0);
  expect_menu(rig.con);
  EXPECT_EQ(rig.con.clears, 1);
}

TEST_F(menu_test, the_line_is_set_up_once_before_the_menu) {
  rig.con.type({'x', 27});
  run(rig);
  EXPECT_EQ(rig.wire.settings().divisor, 12u);
  EXPECT_EQ(rig.wire.settings().data_bits, 8);
  EXPECT_EQ(rig.wire.settings().parity, parity_kind::none);
  EXPECT_FALSE(rig.wire.settings().two_stop);
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

TEST_F(menu_test, keys_outside_the_table_redraw_the_same_menu) {
  // A letter, Enter, Space, digits 0 and 4, Ctrl-C, and an extended key's 0.
  rig.con.type({'a', 13, ' ', '0', '4', 3, 0, 72});
  rig.con.type({27});
  EXPECT_EQ(run(rig), 0);
  EXPECT_EQ(rig.con.clears, 9);
  expect_menu(rig.con);
  EXPECT_TRUE(rig.con.commands.empty());
}

TEST_F(menu_test, three_runs_the_editor_command_and_redraws) {
  rig.con.type({'3', 27});
  EXPECT_EQ(run(rig), 0);
  EXPECT_EQ(rig.con.commands, std::vector<std::string>{"hiew.exe tms370.bin"});
  EXPECT_EQ(rig.con.clears, 2);
  expect_menu(rig.con);
}

// An editor that could not start is said: the interpreter's words stay, the prompt below them,
// until a key; then the menu. One that ran (whatever its status) returns at once.
TEST_F(menu_test, an_editor_that_could_not_start_leaves_its_words_under_a_prompt_until_a_key) {
  struct row {
    command_result r;
    const char* says;
    std::vector<std::string> rows;  // from row 7
  } rows[] = {
      {command_result::not_found, "sh: 1: hiew.exe: not found\n",
       {"sh: 1: hiew.exe: not found", "Press any key to return main menu"}},
      {command_result::not_started, "",
       {"", "hiew.exe tms370.bin: the command interpreter could not be started", "Press any key to return main menu"}},
  };
  for (const row& r : rows) {
    sim_rig here;
    here.con.command_gives = r.r;
    here.con.command_says = r.says;
    here.con.type({'3'});
    EXPECT_THROW(main_menu(), test_stuck) << "it waits for a key";
    for (size_t i = 0; i < r.rows.size(); ++i) EXPECT_EQ(here.con.row(7 + static_cast<int>(i)), r.rows[i]);
    EXPECT_EQ(here.con.clears, 1) << "the words stay";
    // The key is the prompt's, not the menu's: "1" then opens no read pass.
    sim_rig again;
    again.con.command_gives = r.r;
    again.con.type({'3', '1', 27});
    EXPECT_EQ(run(again), 0);
    EXPECT_EQ(again.con.clears, 2);
    expect_menu(again.con);
  }
}

TEST_F(menu_test, an_extended_key_with_scan_code_49_opens_the_read_pass) {
  // Alt+N arrives as 0, 49: the 0 redraws the menu, the 49 acts as the digit 1.
  rig.con.type({0, 49, 27, 27});
  EXPECT_EQ(run(rig), 0);
  EXPECT_EQ(rig.con.clears, 4);  // menu, menu again, read menu, menu
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

TEST_F(menu_test, one_and_two_reach_the_passes) {
  rig.con.type({'1'});
  rig.con.type({27});  // leaves the read menu
  rig.con.type({27});
  run(rig);
  EXPECT_EQ(rig.con.clears, 3);
  // "2" with no image file ends the program inside the write pass.
  rig.con.type({'2'});
  EXPECT_EQ(run(rig), 1);
}
}  // namespace
