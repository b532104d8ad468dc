// The program's entry and its wiring: the platform's terminal as the console, and as the
// waiter of the line that TMS370_LINE names; then the main menu runs for as long as the program
// lives. No arguments are looked at.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/escaped.h"
#include "common/std_streams.h"
#include "console/terminal.h"
#include "driver/menu.h"
#include "wiring/open_line.h"
#include "image/image.h"
#include "link/trace.h"

namespace {
// Static, so that exit() closes the line (and releases the device) on its way out.
wired_line the_line;

// TMS370_TRACE: a trace of the line, appended to its FILE; one that cannot be opened (or is
// the terminal itself) ends the program before the menu.
bool start_trace(terminal& con) {
  const char* file = std::getenv("TMS370_TRACE");
  if (!file || !*file) return true;
  int fd = -1;
  if (fault f = open_append(file, fd)) {
    con.close();
    std::fprintf(stderr, "tms370: TMS370_TRACE: %s\n", f.message().c_str());
    return false;
  }
  // Into the image file, the trace would be taken for the image by the next write pass.
  if (names_open_file(image_name, fd)) {
    con.close();
    std::fprintf(stderr, "tms370: TMS370_TRACE: %s is the image file %s itself; the trace would mix with the image\n",
                 escaped(file).c_str(), image_name);
    return false;
  }
  trace_start(fd, file, "tms370", line_label(std::getenv("TMS370_LINE")));
  return true;
}
}  // namespace

int main() {
  hold_std_streams();
  if (std_stream_was_closed(1)) {  // standard output
    std::fputs("tms370: standard output: closed; the menu has nowhere to go\n", stderr);
    return 1;
  }
  terminal& con = platform_terminal();
  if (fault f = con.open()) {
    std::fprintf(stderr, "tms370: %s\n", f.message().c_str());
    return 1;
  }
  if (fault f = open_line(std::getenv("TMS370_LINE"), con, the_line)) {
    con.close();
    std::fprintf(stderr, "tms370: %s\n", line_failure(f, "tms370", "TMS370_LINE").c_str());
    return 1;
  }
  if (!the_line.device.empty()) keep_out_of_files(the_line.device);  // never the image file
  if (!start_trace(con)) return 1;
  set_console(&con);
  set_ports(the_line.io.get());
  window_title("tms370");
  main_menu();
}
