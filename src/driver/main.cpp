// The program's entry and its wiring: the platform's terminal as the console, and as the
// waiter of the line that TMS370_LINE names; then the main menu runs for as long as the program
// lives. No arguments are looked at.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/escaped.h"
#include "console/console.h"
#include "console/terminal.h"
#include "driver/menu.h"
#include "passes/image.h"
#include "passes/open_failure.h"
#include "trace/open_trace.h"
#include "trace/trace.h"
#include "wiring/open_line.h"
#include "ways_out/std_streams.h"

namespace {
// Static, so that exit() closes the line (and releases the device) on its way out.
wired_line the_line;

// TMS370_TRACE: a trace of the line, appended to its FILE; one that cannot be opened, that is
// the image file or the terminal itself ends the program before the menu, having made nothing.
// It is written out at the program's end while ESC can still give up a reader that does not read.
bool start_trace(terminal& con) {
  const char* file = std::getenv("TMS370_TRACE");
  if (!file || !*file) return true;
  fault f;
  switch (open_trace(file, image_name, "tms370", line_label(std::getenv("TMS370_LINE")), f)) {
    case trace_start_result::started: return true;
    case trace_start_result::mixes:
      con.close();
      say_on_stderr("tms370: TMS370_TRACE: " + escaped(file) + " is the image file " + image_name +
                    " itself; the trace would mix with the image\n");
      return false;
    case trace_start_result::not_opened: break;
  }
  con.close();
  say_on_stderr("tms370: TMS370_TRACE: " + f.message() + "\n");
  return false;
}
}  // namespace

int main() {
  hold_std_streams();
  if (std_stream_was_closed(1)) {  // standard output
    say_on_stderr("tms370: standard output: closed; the menu has nowhere to go\n");
    return 1;
  }
  terminal& con = platform_terminal();
  if (fault f = con.open()) {
    say_on_stderr("tms370: " + f.message() + "\n");
    return 1;
  }
  // A console is no board's line: the default COM1 that is the kernel's console is refused
  // before it is opened (an open raises DTR and RTS).
  if (std::string console = default_console(std::getenv("TMS370_LINE")); !console.empty()) {
    con.close();
    say_on_stderr("tms370: " + console_refusal(console, "TMS370_LINE") + "\n");
    return 1;
  }
  if (fault f = open_line(std::getenv("TMS370_LINE"), con, the_line)) {
    con.close();
    say_on_stderr("tms370: " + line_failure(f, "tms370", "TMS370_LINE") + "\n");
    return 1;
  }
  if (!the_line.device.empty()) keep_out_of_files(the_line.device);  // never the image file
  if (!start_trace(con)) return 1;
  set_console(&con);
  set_ports(the_line.io.get());
  window_title("tms370");
  at_open_failure([] { trace_finish("failed", drop_keys_to_esc); });
  main_menu([] { return trace_finish("ESC", drop_keys_to_esc) ? 0 : 1; });
}
