// Every kind of trace row, written as the trace writes it and read back as the replay reads it:
// what goes in comes out, and a row of one kind is no row of another.
#include "trace/trace_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace trace_rows;
using std::chrono::microseconds;

std::string row_of(size_t (*put)(char*, size_t)) {
  char b[600];
  return std::string(b, put(b, sizeof b));
}

TEST(trace_rows, every_row_kind_reads_back_as_it_was_written) {
  char b[600];
  // The header.
  std::string head(b, put_header(b, sizeof b, "tms370-cli", "/dev/ttyUSB0", "2026-12-22T11:52:48Z"));
  EXPECT_EQ(head, "# 0.000000 tms370-cli trace 1: line /dev/ttyUSB0, 9600 8N1, 2026-12-22T11:52:48Z");
  header h;
  ASSERT_TRUE(read_header(head, h));
  EXPECT_EQ(h.program, "tms370-cli");
  EXPECT_EQ(h.line, "/dev/ttyUSB0");
  EXPECT_EQ(h.started, "2026-12-22T11:52:48Z");
  // Bytes sent in a frame and outside one, and received; times to the microsecond.
  struct byte_case {
    char way;
    double seconds;
    uint8_t value;
    uint16_t adr;
    int position;
    const char* where;
  } bytes[] = {
      {'>', 0.000642, 0x1E, 0x1E00, 1, "0x1E00 1/4"},
      {'>', 12345.678901, 0xFF, 0xFFFF, 4, "0xFFFF 4/4"},
      {'>', 0.5, 0x00, 0, 0, ""},
      {'<', 0.046815, 0xA5, 0, 0, ""},
  };
  for (const byte_case& c : bytes) {
    std::string row(b, c.way == '>' ? put_sent(b, sizeof b, c.seconds, c.value, c.adr, c.position)
                                    : put_received(b, sizeof b, c.seconds, c.value));
    byte_row r;
    ASSERT_TRUE(read_byte(row, r)) << row;
    EXPECT_EQ(r.way, c.way) << row;
    EXPECT_EQ(r.value, c.value) << row;
    EXPECT_EQ(r.where, c.where) << row;
    EXPECT_EQ(r.when, std::chrono::duration_cast<nanoseconds>(microseconds(static_cast<long long>(c.seconds * 1e6 + 0.5))))
        << row;
    nanoseconds when{0};
    std::string_view text;
    EXPECT_FALSE(read_event(row, when, text)) << row;
    EXPECT_FALSE(read_header(row, h)) << row;
  }
  // An event, and the events whose words the replay reads.
  std::string ev(b, put_event(b, sizeof b, 1.25, "read eeprom x.bin"));
  EXPECT_EQ(ev, "# 1.250000 read eeprom x.bin");
  nanoseconds when{0};
  std::string_view text;
  ASSERT_TRUE(read_event(ev, when, text));
  EXPECT_EQ(when, nanoseconds(1'250'000'000));
  EXPECT_EQ(text, "read eeprom x.bin");
  byte_row not_a_byte;
  EXPECT_FALSE(read_byte(ev, not_a_byte));
  uint8_t v = 0;
  uint16_t adr = 0;
  EXPECT_EQ(drop_event(0x5A), "init_com drops 0x5A");
  ASSERT_TRUE(read_drop_event(drop_event(0x5A), v));
  EXPECT_EQ(v, 0x5A);
  EXPECT_EQ(blind_event(0x00), "init_com empties the receiver blind (reads 0x00)");
  ASSERT_TRUE(read_blind_event(blind_event(0xC3), v));
  EXPECT_EQ(v, 0xC3);
  EXPECT_FALSE(read_drop_event(blind_event(0xC3), v));
  EXPECT_EQ(unasked_event(0x1E02), "a byte waits unasked as the frame for 0x1E02 begins");
  ASSERT_TRUE(read_unasked_event(unasked_event(0x1E02), adr));
  EXPECT_EQ(adr, 0x1E02);
  // The two ends of a run without trace_finish: a signal's, an event with its time, and a
  // plain exit's, without one.
  std::string sig(b, put_signal_end(b, sizeof b, 12, 345, "SIGTERM"));
  EXPECT_EQ(sig, "# 12.000345 ended by SIGTERM");
  ASSERT_TRUE(read_event(sig, when, text));
  EXPECT_EQ(text, "ended by SIGTERM");
  std::string plain = row_of(put_plain_end);
  EXPECT_EQ(plain, "# ended");
  EXPECT_TRUE(read_plain_end(plain));
  EXPECT_FALSE(read_event(plain, when, text));
}

// What is near a row's shape is none: the reader takes no row it cannot give back whole.
TEST(trace_rows, rows_near_a_shape_are_refused) {
  byte_row r;
  header h;
  nanoseconds when{0};
  std::string_view text;
  uint16_t adr = 0;
  for (const char* row : {"     0.00064 > 1E", "     0.000642 > 1e", "     0.000642 > 1E  0x1E00 5/4",
                          "     0.000642 < 1E  0x1E00 1/4", "     1234567890.000000 > 00", "     0.000642 > 1E "})
    EXPECT_FALSE(read_byte(row, r)) << row;
  EXPECT_FALSE(read_header("# 0.000001 tms370 trace 1: line sim, 9600 8N1, 2026", h));
  EXPECT_FALSE(read_header("# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026 12", h));
  EXPECT_FALSE(read_event("# 1.000000 ", when, text));
  EXPECT_FALSE(read_unasked_event("a byte waits unasked as the frame for 0x1E02 begins.", adr));
}
}  // namespace
