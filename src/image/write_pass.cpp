// The write pass: the image file's first 512 bytes into the target's EEPROM, 0x1E00..0x1FFF,
// each byte echoed and read back; the first failure ends it.
#include "console/console.h"
#include "image/image.h"
#include "image/pass_texts.h"
#include "image/passes.h"
#include "link/exchange.h"

namespace {
constexpr const char* writing_text = "Writing...";
}  // namespace

void writing() {
  const uint16_t adr_st = image_start;
  const uint16_t adr_end = eeprom_end;  // all 512 bytes the image holds
  fault why;
  image_buf buf = load_image(why);
  clrscr();
  gotoxy(1, 2);
  text(writing_text);
  bool ok = buf != nullptr;  // an image that could not be read sends nothing
  for (uint32_t adr = adr_st; ok && adr <= adr_end; ++adr)
    ok = send_adr(static_cast<uint16_t>(adr)) && store_byte(buf[adr - adr_st]);
  buf.reset();
  pass_outcome(ok, why);
  getch();
}
