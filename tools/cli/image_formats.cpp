// Intel HEX and Motorola S-records, our own small reader and writer: Debian's libsrecord is
// GPL-3+, links libgcrypt and has no MinGW build, and the two formats need a few dozen lines.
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

// The bytes a record's hex digits spell, from `from` on; false on an odd count or a non-digit.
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

// One Intel HEX record or S-record, whole: its count and its checksum agree with its bytes.
bool ihex_record(const std::string& line) {
  std::vector<uint8_t> b;
  if (line.empty() || line[0] != ':' || !hex_bytes(line, 1, b) || b.size() < 5 || b.size() != size_t{b[0]} + 5) return false;
  uint8_t sum = 0;
  for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
  return sum == 0;
}

bool srec_record(const std::string& line) {
  std::vector<uint8_t> b;
  if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1])) || !hex_bytes(line, 2, b) ||
      b.size() < 2 || b.size() != size_t{b[0]} + 1)
    return false;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return static_cast<uint8_t>(~sum) == b.back();
}

void put_hex(std::string& out, const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}
}  // namespace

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

const char* records_in(const uint8_t* bytes, size_t size) {
  size_t end = 0;
  while (end < size && bytes[end] != '\n') ++end;
  std::string line(reinterpret_cast<const char*>(bytes), end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ihex_record(line)) return "Intel HEX";
  if (srec_record(line)) return "S-record";
  return nullptr;
}

record_reader::record_reader(record_kind kind, uint32_t lo, uint32_t hi, cell_table& cells)
    : kind_(kind), lo_(lo), hi_(hi < cell_table::space ? hi : cell_table::space - 1), cells_(cells) {
  line_.reserve(most_held);
  bytes_.reserve(300);
}

bool record_reader::fail(const std::string& what) {
  error_ = what;
  failed_ = true;
  return false;
}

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
  int r = kind_ == record_kind::ihex ? ihex(line) : srec(line);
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

// -1 for a wrong record, 0 for the end record, 2 for a record that may close the file (an S5 or
// S6 count, which srec_cat writes last where no start address asks for an S9), 1 to go on.
int record_reader::ihex(const std::string& line) {
  std::vector<uint8_t>& b = bytes_;
  if (line[0] != ':' || !hex_bytes(line, 1, b) || b.size() < 5) return fail(say(n_, "not an Intel HEX record")), -1;
  if (b.size() != static_cast<size_t>(b[0]) + 5) return fail(say(n_, "the record's length does not match its count")), -1;
  uint8_t sum = 0;
  for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
  if (sum != 0) return fail(say(n_, "bad checksum")), -1;
  uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
  const uint8_t* data = b.data() + 4;
  uint8_t type = b[3];
  // What srec_cat refuses of the records that carry no cells.
  if (type >= 0x02 && type <= 0x05) {
    size_t want = type == 0x02 || type == 0x04 ? 2 : 4;
    if (b[0] != want)
      return fail(say(n_, "a type " + std::to_string(type) + " record must hold " + std::to_string(want) + " bytes")), -1;
    if (offset != 0) return fail(say(n_, "a type " + std::to_string(type) + " record's address field must be zero")), -1;
  }
  switch (type) {
    case 0x00:
      for (uint32_t i = 0; i < b[0]; ++i)
        if (!take(uint64_t{base_} + offset + i, data[i])) return -1;
      return 1;
    case 0x01:
      if (b[0] != 0) return fail(say(n_, "an end record with data")), -1;
      return 0;  // its address field may hold a start address
    case 0x02:
    case 0x04: base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << (type == 0x02 ? 4 : 16); return 1;
    case 0x03:
    case 0x05: return 1;  // a start address: nothing to write
    default: return fail(say(n_, "unknown record type " + std::to_string(type))), -1;
  }
}

int record_reader::srec(const std::string& line) {
  std::vector<uint8_t>& b = bytes_;
  if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1])) || !hex_bytes(line, 2, b) ||
      b.empty())
    return fail(say(n_, "not an S-record")), -1;
  if (b.size() != static_cast<size_t>(b[0]) + 1) return fail(say(n_, "the record's length does not match its count")), -1;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
  if (static_cast<uint8_t>(~sum) != b.back()) return fail(say(n_, "bad checksum")), -1;
  int type = line[1] - '0';
  static const int address_bytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
  int ab = address_bytes[type];
  if (ab < 0 || b.size() < static_cast<size_t>(ab) + 2)
    return fail(say(n_, ab < 0 ? "unknown record type S" + std::to_string(type) : "a record too short for its address")), -1;
  // Counts and ends hold their address field and nothing more.
  if (type >= 5 && b.size() != static_cast<size_t>(ab) + 2)
    return fail(say(n_, "an S" + std::to_string(type) + " record must hold " + std::to_string(ab) +
                            " address bytes and no data")),
           -1;
  uint32_t adr = 0;
  for (int i = 0; i < ab; ++i) adr = adr << 8 | b[1 + static_cast<size_t>(i)];
  if (type >= 1 && type <= 3) {
    ++data_records_;
    const size_t from = 1 + static_cast<size_t>(ab);
    for (size_t i = from; i + 1 < b.size(); ++i)
      if (!take(uint64_t{adr} + (i - from), b[i])) return -1;
    return 1;
  }
  if (type == 5 || type == 6) {
    // The count of the data records so far, in as many bits as the record has (srec_cat's test).
    uint32_t mask = type == 5 ? 0xFFFFu : 0xFFFFFFu;
    if ((data_records_ & mask) != adr)
      return fail(say(n_, "the count record says " + std::to_string(adr) + " data records, the file has " +
                              std::to_string(data_records_) + " (a record lost?)")),
             -1;
    return 2;
  }
  return type >= 7 ? 0 : 1;  // S0 header: nothing to write; S7..S9 end, their address a start address
}

namespace {
bool parse_whole(record_kind kind, const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error) {
  record_reader r(kind, lo, hi, cells);
  bool ok = r.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()) && r.finish();
  error = r.error();
  return ok;
}
}  // namespace

bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error) {
  return parse_whole(record_kind::ihex, text, lo, hi, cells, error);
}

bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error) {
  return parse_whole(record_kind::srec, text, lo, hi, cells, error);
}

std::string write_ihex(uint32_t first, const uint8_t* data, size_t size) {
  std::string out;
  for (size_t k = 0; k < size; k += 16) {
    size_t n = size - k < 16 ? size - k : 16;
    uint32_t a = first + static_cast<uint32_t>(k);
    std::vector<uint8_t> rec;
    rec.reserve(n + 5);
    for (uint8_t x : {static_cast<uint8_t>(n), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), uint8_t{0x00}}) rec.push_back(x);
    for (size_t i = 0; i < n; ++i) rec.push_back(data[k + i]);
    uint8_t sum = 0;
    for (uint8_t x : rec) sum = static_cast<uint8_t>(sum + x);
    rec.push_back(static_cast<uint8_t>(-sum));
    out += ':';
    put_hex(out, rec);
    out += '\n';
  }
  out += ":00000001FF\n";
  return out;
}

std::string write_srec(uint32_t first, const uint8_t* data, size_t size, int address_bytes, const std::string& header) {
  std::string out;
  auto record = [&](int type, uint32_t adr, int ab, const uint8_t* d, size_t n) {
    std::vector<uint8_t> rec;
    rec.reserve(n + 6);
    rec.push_back(static_cast<uint8_t>(ab + static_cast<int>(n) + 1));
    for (int i = ab - 1; i >= 0; --i) rec.push_back(static_cast<uint8_t>(adr >> (8 * i)));
    for (size_t i = 0; i < n; ++i) rec.push_back(d[i]);
    uint8_t sum = 0;
    for (uint8_t x : rec) sum = static_cast<uint8_t>(sum + x);
    rec.push_back(static_cast<uint8_t>(~sum));
    out += 'S';
    out += static_cast<char>('0' + type);
    put_hex(out, rec);
    out += '\n';
  };
  record(0, 0, 2, reinterpret_cast<const uint8_t*>(header.data()), header.size());
  int type = address_bytes == 4 ? 3 : address_bytes == 3 ? 2 : 1;
  for (size_t k = 0; k < size; k += 16) {
    size_t n = size - k < 16 ? size - k : 16;
    record(type, first + static_cast<uint32_t>(k), address_bytes, data + k, n);
  }
  record(10 - type, 0, address_bytes, nullptr, 0);  // S9, S8 or S7
  return out;
}
