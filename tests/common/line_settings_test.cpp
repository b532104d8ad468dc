// decode_lcr against the 8250's datasheet: speed, word, parity (stick parity too), stop bits,
// break, and the character time that follows.
#include "common/line_settings.h"

#include <gtest/gtest.h>

namespace {
struct row {
  uint16_t divisor;
  uint8_t lcr;
  uint32_t baud;
  int data_bits;
  parity_kind parity;
  bool two_stop, brk;
  long char_us;  // the character time, whole microseconds
};

TEST(decode_lcr, every_field_of_the_line_control_register) {
  using p = parity_kind;
  const row rows[] = {
      {12, 0x03, 9600, 8, p::none, false, false, 1041},   // the system's own: 9600 8N1
      {1, 0x1F, 115200, 8, p::even, true, false, 104},    // 8E2
      {12, 0x0B, 9600, 8, p::odd, false, false, 1145},
      {12, 0x2B, 9600, 8, p::mark, false, false, 1145},   // stick parity, even bit clear
      {12, 0x3B, 9600, 8, p::space, false, false, 1145},  // stick parity, even bit set
      {12, 0x02, 9600, 7, p::none, false, false, 937},
      {12, 0x04, 9600, 5, p::none, true, false, 833},     // 1.5 stop bits, counted as 2
      {12, 0x43, 9600, 8, p::none, false, true, 1041},    // break
      {0x60, 0x03, 1200, 8, p::none, false, false, 8333},
      {0, 0x03, 1, 8, p::none, false, false, 5688888},    // a latch of 0 counts as 65536
  };
  for (const row& r : rows) {
    line_settings s = decode_lcr(r.divisor, r.lcr);
    SCOPED_TRACE(testing::Message() << "divisor " << r.divisor << ", LCR " << std::hex << int(r.lcr));
    EXPECT_EQ(s.baud(), r.baud);
    EXPECT_EQ(s.data_bits, r.data_bits);
    EXPECT_EQ(s.parity, r.parity);
    EXPECT_EQ(s.two_stop, r.two_stop);
    EXPECT_EQ(s.brk, r.brk);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(s.char_time()).count(), r.char_us);
  }
}
}  // namespace
