// The main menu loop and its dispatch table.
#include "driver/menu.h"

#include "console/console.h"
#include "console/keys.h"
#include "passes/passes.h"
#include "link/trace.h"
#include "link/uart.h"

namespace {
constexpr const char* menu_texts[] = {
    "\n1 - Read MCU (EEPROM or EEPROM+ROM) to file tms370.bin",
    "\n2 - Write MCU (EEPROM) from file tms370.bin",
    "\n3 - Edit file tms370.bin\nESC - EXIT",
    "\nSelect number:",
};
}  // namespace

void main_menu() {
  init_com();
  for (;;) {
    clrscr();
    gotoxy(1, 1);
    for (const char* t : menu_texts) put_text(t);
    int key = getch();
    switch (key) {
      // The trace is written out while ESC can still give up a reader that does not read.
      case key_esc: end_program(trace_finish("ESC", esc_typed) ? 0 : 1);
      case '1': reading(); break;
      case '2': writing(); break;
      case '3': run_command(editor_command); break;
      default: break;
    }
  }
}
