// The read pass: the read menu, then every address of the chosen range into one buffer, which
// reaches the image file only after the last address has been read.
#include "console/console.h"
#include "console/keys.h"
#include "passes/open_failure.h"
#include "passes/pass_progress.h"
#include "passes/pass_outcome.h"
#include "passes/passes.h"
#include "link/line_watch.h"
#include "link/transfer.h"

namespace {
constexpr const char* read_menu_texts[] = {
    "Read what?",
    "\n1 - EEPROM only\n2 - EEPROM+ROM\n\nESC - Return main menu\n",
    "\nYour choise? ->",
};
constexpr const char* reading_text = "\n\nReading...";
}  // namespace

void reading() {
  const uint16_t adr_st = image_start;
  uint16_t adr_end = 0;
  uint16_t buf_size = 0;
  for (;;) {
    clrscr();
    gotoxy(1, 2);
    for (const char* t : read_menu_texts) put_text(t);
    int key = getch();
    if (key == key_esc) return;
    if (key == '1') {
      adr_end = eeprom_end;
      buf_size = eeprom_size;
      break;
    }
    if (key == '2') {
      adr_end = memory_end;
      buf_size = image_size_all;
      break;
    }
  }
  put_text(reading_text);
  // Where the image goes is settled before the first frame; a device or FIFO is opened now.
  planned_file out;
  if (fault f = plan_image(out)) open_failure(f);
  fault why;
  image_buf buf;
  bool ok = new_buf(buf_size, buf);
  if (!ok) why = heap_fault();
  if (ok) {
    pass_progress progress(adr_end == eeprom_end ? "reading EEPROM" : "reading EEPROM+ROM");
    tell_event(adr_end == eeprom_end ? "read pass: EEPROM 0x1E00-0x1FFF" : "read pass: EEPROM+ROM 0x1E00-0xFFFF");
    ok = transfer(transfer_kind::read, adr_st, adr_end, buf.data(), &progress).ok;
  }
  if (ok) {
    // ESC gives up a save into a device or FIFO that takes no bytes, as it gives up a wait on
    // the line.
    why = save_or_end(out, buf.data(), buf_size, drop_keys_to_esc);
    ok = !why;
    if (why) tell_event("the save failed: " + why.message());
  }
  free_buf(buf);
  pass_outcome(ok, why);
  tell_event(ok ? "read pass: OK" : "read pass: ERROR");
  pass_title_outcome("read", ok);
  getch();
  menu_title();
}
