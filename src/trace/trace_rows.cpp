// The trace's row shapes: written with one format each, read back by a plain parser that
// range-checks every number, so that no trace from the field can crash or mislead the replay.
#include "trace/trace_rows.h"

#include <cstdio>

#include "common/safe_text.h"

namespace trace_rows {
namespace {
// The writer uses this format whole, while read_header matches the pieces on the next line as
// literal text, so the two must change together. The time is passed as 0.0, which prints as the
// "0.000000" in header_lead.
constexpr const char* header_format = "# %.6f %s trace 1: line %s, 9600 8N1, %s";
constexpr std::string_view header_lead = "# 0.000000 ", header_middle = " trace 1: line ", header_tail = ", 9600 8N1, ";
constexpr const char* event_format = "# %.6f %s";
// Width 13 right-aligns the time: "12.345678" gets four spaces in front, which read_byte skips.
constexpr const char* sent_format = "%13.6f > %02X";
constexpr const char* sent_in_frame_format = "%13.6f > %02X  0x%04X %d/4";
constexpr const char* received_format = "%13.6f < %02X";
constexpr const char* plain_end = "# ended";
constexpr std::string_view drop_words = "init_com drops 0x", blind_words = "init_com empties the receiver blind (reads 0x",
                           unasked_words = "a byte waits unasked as the frame for 0x", unasked_tail = " begins";

// snprintf returns the length the whole text would have had, so a result of `size` or more means
// it was cut. With size 599 and n 700 this gives 598, the characters really in the buffer; an
// error (negative) counts as an empty row.
size_t cut(int n, size_t size) {
  if (n < 0 || size == 0) return 0;
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

// The buffer holds seven hex digits and the terminator; callers pass 2 digits for a byte and 4 for
// an address. Zero padding keeps the width fixed (10 with 2 digits gives "0A"), as read_words
// takes an exact number of digits.
std::string words(std::string_view lead, unsigned value, int digits, std::string_view tail) {
  char b[8];
  std::snprintf(b, sizeof b, "%0*X", digits, value);
  return std::string(lead) + b + std::string(tail);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
// Valid only for a character that is_hex_digit has accepted.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// A row read left to right; every take leaves `at` where it stopped.
struct row_reader {
  std::string_view s;
  size_t at = 0;
  // Moves `at` only past matched text, so `at` stays within the row and substr cannot throw. An
  // empty word matches and takes nothing, which lets read_drop_event pass an empty tail.
  bool take(std::string_view word) {
    if (s.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool take_time(nanoseconds& out) {
    size_t digits = 0;
    long long sec = 0, us = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Nine digits keep the sum in nanoseconds below about 1e18, inside a 64-bit count; a tenth
      // fails the row.
      if (++digits > 9) return false;
      sec = sec * 10 + (s[at++] - '0');
    }
    if (digits == 0 || !take(".")) return false;
    for (int k = 0; k < 6; ++k) {
      if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
      us = us * 10 + (s[at++] - '0');
    }
    // "12.345678" gives sec 12 and us 345678, thus 12345678000 ns.
    out = nanoseconds((sec * 1000000 + us) * 1000);
    return true;
  }
  bool take_hex(size_t n, unsigned& out) {
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      if (at >= s.size() || !is_hex_digit(s[at])) return false;
      out = out << 4 | static_cast<unsigned>(hex_value(s[at++]));
    }
    return true;
  }
  bool done() const { return at == s.size(); }
  std::string_view rest() const { return s.substr(at); }
};

// The text must match to its last character: anything after `tail` makes it another event.
bool read_words(std::string_view text, std::string_view lead, size_t digits, std::string_view tail, unsigned& value) {
  row_reader p{text};
  return p.take(lead) && p.take_hex(digits, value) && p.take(tail) && p.done();
}
}  // namespace

size_t put_header(char* buf, size_t size, const char* program, const char* line, const char* when) {
  return cut(std::snprintf(buf, size, header_format, 0.0, program, line, when), size);
}

size_t put_event(char* buf, size_t size, double seconds, const char* text) {
  return cut(std::snprintf(buf, size, event_format, seconds, text), size);
}

size_t put_sent(char* buf, size_t size, double seconds, uint8_t value, uint16_t adr, int position) {
  return cut(position == 0 ? std::snprintf(buf, size, sent_format, seconds, value)
                           : std::snprintf(buf, size, sent_in_frame_format, seconds, value, adr, position),
             size);
}

size_t put_received(char* buf, size_t size, double seconds, uint8_t value) {
  return cut(std::snprintf(buf, size, received_format, seconds, value), size);
}

// Each call continues at the position the inner one returned. The microseconds are padded to six
// digits, since 5000 written as ".5000" would be refused by take_time.
size_t put_signal_end(char* buf, size_t size, unsigned long seconds, unsigned long micros, const char* name) {
  size_t n = put_decimal(buf, size, put_text(buf, size, 0, "# "), seconds);
  n = put_decimal(buf, size, put_text(buf, size, n, "."), micros, 6);
  return put_text(buf, size, put_text(buf, size, n, " ended by "), name);
}

size_t put_plain_end(char* buf, size_t size) { return put_text(buf, size, 0, plain_end); }

std::string drop_event(uint8_t value) { return words(drop_words, value, 2, ""); }
std::string blind_event(uint8_t value) { return words(blind_words, value, 2, ")"); }
std::string unasked_event(uint16_t adr) { return words(unasked_words, adr, 4, unasked_tail); }

// `out` is filled only after every check, so a refused row leaves it untouched. The program name
// ends at the first space and so cannot contain one.
bool read_header(std::string_view row, header& out) {
  row_reader p{row};
  if (!p.take(header_lead)) return false;
  size_t sp = row.find(' ', p.at);
  if (sp == std::string_view::npos || sp == p.at) return false;
  std::string_view program = row.substr(p.at, sp - p.at);
  p.at = sp;
  if (!p.take(header_middle)) return false;
  // Searched from the end, because the line's name may itself contain these words; the last match
  // is the one before the start time.
  size_t t = row.rfind(header_tail);
  if (t == std::string_view::npos || t < p.at) return false;
  std::string_view when = row.substr(t + header_tail.size());
  if (when.find(' ') != std::string_view::npos) return false;
  out.program = std::string(program);
  out.line = std::string(row.substr(p.at, t - p.at));
  out.started = std::string(when);
  return true;
}

// `text` points into `row` and is valid only as long as its characters are. A header row also has
// this shape, so it has to be tried with read_header first. "# ended" fails here for want of a
// time.
bool read_event(std::string_view row, nanoseconds& when, std::string_view& text) {
  row_reader p{row};
  if (!p.take("# ") || !p.take_time(when) || !p.take(" ") || p.done()) return false;
  text = p.rest();
  return true;
}

bool read_byte(std::string_view row, byte_row& out) {
  row_reader p{row};
  while (p.take(" ")) {}
  unsigned v = 0;
  if (!p.take_time(out.when) || !p.take(" ")) return false;
  if (p.take("> ")) out.way = '>';
  else if (p.take("< ")) out.way = '<';
  else return false;
  if (!p.take_hex(2, v)) return false;
  out.value = static_cast<uint8_t>(v);
  out.where.clear();
  out.adr = 0;
  out.position = 0;
  if (p.done()) return true;
  unsigned adr = 0;
  size_t from = p.at + 2;
  if (out.way != '>' || !p.take("  0x") || !p.take_hex(4, adr) || !p.take(" ")) return false;
  if (p.at >= row.size() || row[p.at] < '1' || row[p.at] > '4') return false;
  int position = row[p.at] - '0';
  ++p.at;
  if (!p.take("/4") || !p.done()) return false;
  out.where = std::string(row.substr(from));
  out.adr = static_cast<uint16_t>(adr);
  out.position = position;
  return true;
}

bool read_plain_end(std::string_view row) { return row == plain_end; }

bool read_drop_event(std::string_view text, uint8_t& value) {
  unsigned v = 0;
  if (!read_words(text, drop_words, 2, "", v)) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

bool read_blind_event(std::string_view text, uint8_t& value) {
  unsigned v = 0;
  if (!read_words(text, blind_words, 2, ")", v)) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

bool read_unasked_event(std::string_view text, uint16_t& adr) {
  unsigned v = 0;
  if (!read_words(text, unasked_words, 4, unasked_tail, v)) return false;
  adr = static_cast<uint16_t>(v);
  return true;
}
bool read_command_event(std::string_view text) { return text.rfind("init_com", 0) != 0; }
}  // namespace trace_rows
