// Outside text as it is printed: every control and every byte that is not UTF-8 escaped, what
// users paste back (printable UTF-8, backslashes, udev's \x20 names) left as it is.
#include "common/escaped.h"
#include "common/fault.h"

#include <gtest/gtest.h>

namespace {
TEST(escaped, controls_and_broken_utf8_are_escaped_and_the_rest_stays) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"tms370.bin", "tms370.bin"},
      {"/x/\x1b]2;OWNED\a", "/x/\\e]2;OWNED\\x07"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\x9b" "31m", "csi\\x9b31m"},                   // a lone C1 byte: not UTF-8
      {"c1\xc2\x9b" "31m", "c1\\xc2\\x9b31m"},            // C1 as UTF-8: a control all the same
      // Both ends of the C1 range escaped, and U+00A0, the first character past it, not.
      {"\xc2\x80|\xc2\x9f|\xc2\xa0|", "\\xc2\\x80|\\xc2\\x9f|\xc2\xa0|"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"past \xf4\x90\x80\x80", "past \\xf4\\x90\\x80\\x80"},
      {"/dev/serial/by-id/usb-My\\x20Board-if00", "/dev/serial/by-id/usb-My\\x20Board-if00"},
      {"back\\slash", "back\\slash"},
      {"overlong \xe0\x80\x8a", "overlong \\xe0\\x80\\x8a"},  // a line end in three bytes
      // Bidi controls and invisible format characters, which change how a name is shown.
      {"evil\xe2\x80\xaenib.exe", "evil\\u202Enib.exe"},
      {"a\xe2\x81\xa6" "b\xe2\x81\xa9", "a\\u2066b\\u2069"},
      {"zero\xe2\x80\x8bwidth\xe2\x80\x8f", "zero\\u200Bwidth\\u200F"},
      {"\xef\xbb\xbf" "bom \xd8\x9c", "\\uFEFFbom \\u061C"},
      {"hyphen\xe2\x80\x90 stays", "hyphen\xe2\x80\x90 stays"},
  };
  for (const row& r : rows) EXPECT_EQ(escaped(r.in), r.out) << r.out;
  EXPECT_EQ(escaped(escaped("\x1b[2J")), "\\e[2J") << "escaping what is escaped changes nothing";
}
// A fault's reason may carry outside text (the folder a kept file stands in): escaped as its
// name is.
TEST(escaped, a_faults_reason_is_escaped_as_its_name) {
  fault f = refused_because("img\x1b]0;A\x07", "changed; the bytes are kept in /x/\x1b]0;OWNED\x07/.tms370-1");
  EXPECT_EQ(f.message(), "img\\e]0;A\\x07: changed; the bytes are kept in /x/\\e]0;OWNED\\x07/.tms370-1");
}
}  // namespace

