// The program's entry: the terminal and the line are set up, then the main menu runs for as
// long as the program lives. No arguments are looked at.
#include <cstdio>
#include <cstdlib>

#include "console/terminal.h"
#include "driver/menu.h"
#include "ports/open_line.h"

namespace {
// Static, so that exit() closes the line (and releases the device) on its way out.
line the_line;
}  // namespace

int main() {
  terminal& con = platform_terminal();
  if (fault f = con.open()) {
    std::fprintf(stderr, "tms370: %s\n", f.message().c_str());
    return 1;
  }
  if (fault f = open_line(std::getenv("TMS370_LINE"), the_line)) {
    con.close();
    std::fprintf(stderr, "tms370: %s\n", f.message().c_str());
    return 1;
  }
  set_console(&con);
  set_ports(the_line.io.get());
  main_menu();
}
