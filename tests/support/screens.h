// The system's screens, row by row from row 1: the main menu, the read menu and the read
// screen, the write screen; and where the cursor waits.
// The unit tests compare the fake console's grid with them, the whole-program tests the
// terminal's screen.
#pragma once
#include <string>
#include <utility>
#include <vector>

using screen_rows = std::vector<std::string>;
using cursor_place = std::pair<int, int>;  // column, row, from 1

inline const screen_rows main_menu_screen = {
    "",
    "1 - Read MCU (EEPROM or EEPROM+ROM) to file tms370.bin",
    "2 - Write MCU (EEPROM) from file tms370.bin",
    "3 - Edit file tms370.bin",
    "ESC - EXIT",
    "Select number:",
};
inline constexpr cursor_place main_menu_cursor{15, 6};

inline const screen_rows read_menu_screen = {
    "", "Read what?", "1 - EEPROM only", "2 - EEPROM+ROM", "", "ESC - Return main menu", "", "Your choise? ->",
};
inline constexpr cursor_place read_menu_cursor{16, 8};

// The read screen once the transfer has ended; `outcome` is " OK!" or " ERROR!".
inline screen_rows read_screen(const std::string& outcome) {
  screen_rows rows = read_menu_screen;
  rows.insert(rows.end(), {"", "Reading..." + outcome, "Press any key to return main menu"});
  return rows;
}
inline constexpr cursor_place read_done_cursor{1, 12};

inline screen_rows write_screen(const std::string& outcome) {
  return {"", "Writing..." + outcome, "Press any key to return main menu"};
}
inline constexpr cursor_place write_done_cursor{1, 4};
