// The rows of a trace, defined once: their shapes as the trace writes them and as the replay
// reads them back, and the words of the events that carry a meaning for the replay.
//
//     # 0.000000 PROGRAM trace 1: line LINE, 9600 8N1, WHEN    the header, a run's first row
//     # SECONDS TEXT                                           an event
//          SECONDS > HH  0xHHHH P/4                            a byte sent in a frame
//          SECONDS > HH                                        a byte sent outside a frame
//          SECONDS < HH                                        a byte received
//     # ended                                                  the end of a plain exit, no time
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trace_rows {
using std::chrono::nanoseconds;

// Writing: each row into `buf` (of `size`), without its line end; the length written (cut at
// the buffer's end). No allocation, so that the byte rows cost little.
size_t put_header(char* buf, size_t size, const char* program, const char* line, const char* when);
size_t put_event(char* buf, size_t size, double seconds, const char* text);
// `position` 0: outside a frame (init_com).
size_t put_sent(char* buf, size_t size, double seconds, uint8_t value, uint16_t adr, int position);
size_t put_received(char* buf, size_t size, double seconds, uint8_t value);
// "# SECONDS ended by NAME", async-signal-safe (for a signal's way out): `seconds` and
// `micros` of the time since the line opened.
size_t put_signal_end(char* buf, size_t size, unsigned long seconds, unsigned long micros, const char* name);
size_t put_plain_end(char* buf, size_t size);

// The events the replay reads a meaning from, and the one it passes over but a reader meets
// first: what init_com found waiting.
std::string drop_event(uint8_t value);       // "init_com drops 0xHH": LSR said a byte was there
std::string blind_event(uint8_t value);      // "init_com empties the receiver blind (reads 0xHH)"
std::string unasked_event(uint16_t adr);     // "a byte waits unasked as the frame for 0xHHHH begins"

// Reading: each false for a row or text of another shape. Times are "12.345678": at most nine
// digits of seconds and exactly six of microseconds, range-checked.
struct header {
  std::string program, line, started;
};
bool read_header(std::string_view row, header& out);
bool read_event(std::string_view row, nanoseconds& when, std::string_view& text);
struct byte_row {
  char way = 0;  // '>' sent, '<' received
  nanoseconds when{0};
  uint8_t value = 0;
  std::string where;  // "0x1E00 4/4" for a byte sent in a frame, else empty
  uint16_t adr = 0;   // and the same as numbers: the frame's address
  int position = 0;   // 1..4, 0 outside a frame
};
bool read_byte(std::string_view row, byte_row& out);
bool read_plain_end(std::string_view row);
bool read_drop_event(std::string_view text, uint8_t& value);
bool read_blind_event(std::string_view text, uint8_t& value);
bool read_unasked_event(std::string_view text, uint16_t& adr);
// Whether an event names what the run did (the first such event of a run is its command, "read
// eeprom x.bin", "read pass: EEPROM 0x1E00-0x1FFF"): every event but init_com's.
bool read_command_event(std::string_view text);
}  // namespace trace_rows
