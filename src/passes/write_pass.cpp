// The write pass: the image file's first 512 bytes into the target's EEPROM, 0x1E00..0x1FFF,
// each byte echoed and read back; the first failure ends it.
#include "console/console.h"
#include "passes/open_failure.h"
#include "passes/pass_progress.h"
#include "passes/pass_outcome.h"
#include "passes/passes.h"
#include "link/line_watch.h"
#include "link/transfer.h"

namespace {
constexpr const char* writing_text = "Writing...";
}  // namespace

void writing() {
  const uint16_t adr_st = image_start;
  const uint16_t adr_end = eeprom_end;  // all 512 bytes the image holds
  fault why;
  image_buf buf = load_or_end(why);
  clrscr();
  gotoxy(1, 2);
  put_text(writing_text);
  bool ok = !buf.empty();  // an image that could not be read sends nothing
  if (ok) {
    pass_progress progress("writing");
    tell_event("write pass: EEPROM 0x1E00-0x1FFF");
    ok = transfer(transfer_kind::write, adr_st, adr_end, buf.data(), &progress).ok;
  }
  free_buf(buf);
  pass_outcome(ok, why);
  tell_event(ok ? "write pass: OK" : "write pass: ERROR");
  pass_title_outcome("write", ok);
  getch();
  menu_title();
}
