// The main menu loop and its dispatch on the key.
#include "driver/menu.h"

#include "console/console.h"
#include "console/keys.h"
#include "link/uart.h"
#include "passes/passes.h"

namespace {
constexpr const char* menu_texts[] = {
    "\n1 - Read MCU (EEPROM or EEPROM+ROM) to file tms370.bin",
    "\n2 - Write MCU (EEPROM) from file tms370.bin",
    "\n3 - Edit file tms370.bin\nESC - EXIT",
    "\nSelect number:",
};

// An editor that could not start is said: the interpreter's own words stay on the screen, with
// the prompt below them, until a key. One that ran returns to the menu at once.
constexpr const char* editor_failed_text = "Press any key to return main menu\n";
constexpr const char* no_interpreter_text = "\nhiew.exe tms370.bin: the command interpreter could not be started\n";

void edit_image() {
  // The interpreter's words, if it has any, start a row of their own below the prompt.
  put_text("\n");
  command_result r = run_command(editor_command);
  if (r == command_result::ran) return;
  if (r == command_result::not_started) put_text(no_interpreter_text);
  put_text(editor_failed_text);
  getch();
}
}  // namespace

void main_menu(int (*at_esc)()) {
  init_com();
  for (;;) {
    clrscr();
    gotoxy(1, 1);
    for (const char* t : menu_texts) put_text(t);
    int key = getch();
    switch (key) {
      case key_esc: end_program(at_esc ? at_esc() : 0);
      case '1': reading(); break;
      case '2': writing(); break;
      case '3': edit_image(); break;
      default: break;
    }
  }
}
