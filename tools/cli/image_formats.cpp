// The reader of record lines that Intel HEX and Motorola S-records share, our own: Debian's
// libsrecord is GPL-3+, links libgcrypt and has no MinGW build, and the formats need a few
// dozen lines each (cli/format_ihex.cpp, cli/format_srec.cpp).
#include "cli/image_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string say(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

std::string hex4(uint64_t a) {
  char b[24];
  std::snprintf(b, sizeof b, a > 0xFFFF ? "0x%06llX" : "0x%04llX", static_cast<unsigned long long>(a));
  return b;
}

// The longest record is 1 + 2 x (255 + 5) characters; a line held up to here keeps the
// message of a record with padding behind it, and anything longer is no record.
constexpr size_t most_held = 1024;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// What old tools leave after the end record: NUL, Ctrl-Z and blanks.
bool padding(char c) { return blank(c) || c == '\0' || c == '\x1A'; }

}  // namespace

bool hex_bytes(const std::string& line, size_t from, std::vector<uint8_t>& out) {
  out.clear();
  if ((line.size() - from) % 2) return false;
  for (size_t i = from; i < line.size(); i += 2) {
    int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

void put_hex(std::string& out, const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

cell_table::cell_table() : line_(space, 0), value_(space, 0) {}

uint32_t cell_table::put(uint32_t adr, uint8_t v, uint32_t line) {
  if (line_[adr]) return line_[adr];
  line_[adr] = line ? line : 1;
  value_[adr] = v;
  if (count_ == 0 || adr < lowest_) lowest_ = adr;
  if (count_ == 0 || adr > highest_) highest_ = adr;
  ++count_;
  return 0;
}

void cell_table::clear() {
  std::fill(line_.begin(), line_.end(), 0);
  count_ = 0;
  lowest_ = highest_ = 0;
}


record_reader::record_reader(std::unique_ptr<record_syntax> syntax, uint32_t lo, uint32_t hi, cell_table& cells)
    : syntax_(std::move(syntax)), lo_(lo), hi_(hi < cell_table::space ? hi : cell_table::space - 1), cells_(cells) {
  line_.reserve(most_held);
  bytes_.reserve(300);
}

bool record_reader::fail(const std::string& what) {
  error_ = what;
  failed_ = true;
  return false;
}

bool record_reader::fail_line(const std::string& what) { return fail(say(n_, what)); }

void record_reader::hold(const uint8_t* p, size_t n) {
  const char* c = reinterpret_cast<const char*>(p);
  if (!long_.on && line_.size() + n <= most_held) {
    line_.append(c, n);
    return;
  }
  if (!long_.on) {
    long_.on = true;
    for (char x : line_) {
      long_.blank = long_.blank && blank(x);
      long_.pad = long_.pad && padding(x);
    }
  }
  for (size_t i = 0; i < n && (long_.blank || long_.pad); ++i) {
    long_.blank = long_.blank && blank(c[i]);
    long_.pad = long_.pad && padding(c[i]);
  }
}

bool record_reader::feed(const uint8_t* data, size_t size) {
  while (size && !failed_) {
    const void* nl = std::memchr(data, '\n', size);
    size_t part = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    hold(data, part);
    if (!nl) break;
    data += part + 1;
    size -= part + 1;
    end_of_line();
  }
  return !failed_;
}

bool record_reader::finish() {
  if (!failed_ && (!line_.empty() || long_.on)) end_of_line();  // a last line without its line end
  if (failed_) return false;
  // A file that ends on neither an end record nor a closing count is refused: for a tool that
  // writes an EEPROM, a file cut short is not one image.
  if (!ended_ && !closed_ && records_ > 0) return fail("no end record (a file cut short?)");
  return true;  // no record at all: an empty FILE, which the caller names so
}

// A record's line ends at its checksum: anything else on it (a space, a tab, a NUL, a Ctrl-Z) is
// refused, as srec_cat refuses it; blank lines (nothing but blanks, tabs and CRs) between
// records are passed over, as srec_cat passes them; a NUL or Ctrl-Z only after the end record.
// After the end record only padding may follow: records after it are two files joined.
bool record_reader::end_of_line() {
  ++n_;
  bool is_blank = true, is_pad = true;
  if (long_.on) {
    is_blank = long_.blank;
    is_pad = long_.pad;
  } else {
    for (char x : line_) {
      is_blank = is_blank && blank(x);
      is_pad = is_pad && padding(x);
      if (!is_pad) break;
    }
  }
  bool ok = true;
  if (ended_) {
    if (!is_pad) ok = fail(say(n_, "a record after the end record (two files joined?)"));
  } else if (!is_blank) {
    if (long_.on) ok = fail(say(n_, "longer than any record"));
    else ok = record();
  }
  line_.clear();
  long_ = {};
  return ok;
}

bool record_reader::record() {
  std::string& line = line_;
  if (line.back() == '\r') line.pop_back();
  if (padding(line.back())) return fail(say(n_, "padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)"));
  ++records_;
  int r = syntax_->line(*this, line);
  if (r < 0) return false;
  if (r == 0) ended_ = true;
  closed_ = r == 2;
  return true;
}

// Takes one cell; false when the file gives it a second time, or one the command may not have.
// Addresses are taken wide: a record near 4 GiB runs past it, not round to 0.
bool record_reader::take(uint64_t adr, uint8_t v) {
  if (adr < lo_ || adr > hi_) return fail(say(n_, hex4(adr) + " is outside " + hex4(lo_) + ".." + hex4(hi_)));
  if (uint32_t first = cells_.put(static_cast<uint32_t>(adr), v, static_cast<uint32_t>(n_)))
    return fail(say(n_, hex4(adr) + " given again (first on line " + std::to_string(first) + ")"));
  return true;
}

