// Intel HEX and Motorola S-records, our own small reader and writer: Debian's libsrecord is
// GPL-3+, links libgcrypt and has no MinGW build, and the two formats need a few dozen lines.
#include "cli/image_formats.h"

#include <cctype>
#include <cstdio>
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

std::string hex4(uint32_t a) {
  char b[16];
  std::snprintf(b, sizeof b, a > 0xFFFF ? "0x%06X" : "0x%04X", a);
  return b;
}

struct bounds {
  uint32_t lo, hi;
};

// Takes one cell; false when the file gives it a second time, or one the command may not have.
bool take(cell_map& cells, std::map<uint32_t, size_t>& where, const bounds& in, uint32_t adr, uint8_t v, size_t line,
          std::string& error) {
  if (adr < in.lo || adr > in.hi) {
    error = say(line, hex4(adr) + " is outside " + hex4(in.lo) + ".." + hex4(in.hi));
    return false;
  }
  auto [it, fresh] = where.emplace(adr, line);
  if (!fresh) {
    error = say(line, hex4(adr) + " given again (first on line " + std::to_string(it->second) + ")");
    return false;
  }
  cells[adr] = v;
  return true;
}

// The records of a text, one a line, without their line ends (LF or CR LF), numbered from 1.
// A record's line ends at its checksum: anything else on it (a space, a tab, a NUL, a Ctrl-Z) is
// refused, as srec_cat refuses it; blank lines (nothing but blanks, tabs and CRs) between
// records are passed over, as srec_cat passes them; a NUL or Ctrl-Z only after the end record. `f` gives -1 for a wrong record (with `error`), 0 for the end record, 2 for a
// record that may close the file (an S5 or S6 count, which srec_cat writes last where no start
// address asks for an S9), 1 to go on. After the end record only padding may follow (NUL,
// Ctrl-Z, blanks and blank lines, as old tools leave); a file that ends on neither, or has
// records after the end, is refused: for a tool that writes an EEPROM, a file cut short or two
// files joined is not one image.
template <typename F>
bool each_record(const std::string& text, std::string& error, F f) {
  size_t n = 0, at = 0, records = 0;
  bool ended = false, closed = false;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++n;
    if (ended) {
      if (line.find_first_not_of(std::string("\0\x1A \t\r", 5)) != std::string::npos) {
        error = say(n, "a record after the end record (two files joined?)");
        return false;
      }
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // a blank line
    if (line.back() == '\r') line.pop_back();
    if (std::string(" \t\r\x1A", 4).find(line.back()) != std::string::npos || line.back() == '\0') {
      error = say(n, "padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)");
      return false;
    }
    ++records;
    int r = f(n, line);
    if (r < 0) return false;
    if (r == 0) ended = true;
    closed = r == 2;
  }
  if (!ended && !closed && records > 0) {
    error = "no end record (a file cut short?)";
    return false;
  }
  return true;  // no record at all: an empty FILE, which the caller names so
}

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

const char* records_in(const uint8_t* bytes, size_t size) {
  size_t end = 0;
  while (end < size && bytes[end] != '\n') ++end;
  std::string line(reinterpret_cast<const char*>(bytes), end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ihex_record(line)) return "Intel HEX";
  if (srec_record(line)) return "S-record";
  return nullptr;
}

bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error) {
  std::map<uint32_t, size_t> where;
  const bounds in{lo, hi};
  uint32_t base = 0;
  std::vector<uint8_t> b;
  return each_record(text, error, [&](size_t n, const std::string& line) {
    if (line[0] != ':' || !hex_bytes(line, 1, b) || b.size() < 5) {
      error = say(n, "not an Intel HEX record");
      return -1;
    }
    if (b.size() != static_cast<size_t>(b[0]) + 5) {
      error = say(n, "the record's length does not match its count");
      return -1;
    }
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    if (sum != 0) {
      error = say(n, "bad checksum");
      return -1;
    }
    uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
    const uint8_t* data = b.data() + 4;
    uint8_t type = b[3];
    // What srec_cat refuses of the records that carry no cells.
    if (type >= 0x02 && type <= 0x05) {
      size_t want = type == 0x02 || type == 0x04 ? 2 : 4;
      if (b[0] != want) {
        error = say(n, "a type " + std::to_string(type) + " record must hold " + std::to_string(want) + " bytes");
        return -1;
      }
      if (offset != 0) {
        error = say(n, "a type " + std::to_string(type) + " record's address field must be zero");
        return -1;
      }
    }
    switch (type) {
      case 0x00:
        for (uint32_t i = 0; i < b[0]; ++i)
          if (!take(cells, where, in, base + offset + i, data[i], n, error)) return -1;
        return 1;
      case 0x01:
        if (b[0] != 0) {
          error = say(n, "an end record with data");
          return -1;
        }
        return 0;  // its address field may hold a start address
      case 0x02:
      case 0x04: base = static_cast<uint32_t>(data[0] << 8 | data[1]) << (type == 0x02 ? 4 : 16); return 1;
      case 0x03:
      case 0x05: return 1;  // a start address: nothing to write
      default: error = say(n, "unknown record type " + std::to_string(type)); return -1;
    }
  });
}

bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error) {
  std::map<uint32_t, size_t> where;
  const bounds in{lo, hi};
  std::vector<uint8_t> b;
  uint32_t data_records = 0;
  return each_record(text, error, [&](size_t n, const std::string& line) {
    if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1])) || !hex_bytes(line, 2, b) ||
        b.empty()) {
      error = say(n, "not an S-record");
      return -1;
    }
    if (b.size() != static_cast<size_t>(b[0]) + 1) {
      error = say(n, "the record's length does not match its count");
      return -1;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
    if (static_cast<uint8_t>(~sum) != b.back()) {
      error = say(n, "bad checksum");
      return -1;
    }
    int type = line[1] - '0';
    static const int address_bytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
    int ab = address_bytes[type];
    if (ab < 0 || b.size() < static_cast<size_t>(ab) + 2) {
      error = say(n, ab < 0 ? "unknown record type S" + std::to_string(type) : "a record too short for its address");
      return -1;
    }
    // Counts and ends hold their address field and nothing more.
    if (type >= 5 && b.size() != static_cast<size_t>(ab) + 2) {
      error = say(n, "an S" + std::to_string(type) + " record must hold " + std::to_string(ab) + " address bytes and no data");
      return -1;
    }
    uint32_t adr = 0;
    for (int i = 0; i < ab; ++i) adr = adr << 8 | b[1 + static_cast<size_t>(i)];
    if (type >= 1 && type <= 3) {
      ++data_records;
      for (size_t i = 1 + static_cast<size_t>(ab); i + 1 < b.size(); ++i)
        if (!take(cells, where, in, adr + static_cast<uint32_t>(i - 1 - static_cast<size_t>(ab)), b[i], n, error))
          return -1;
      return 1;
    }
    if (type == 5 || type == 6) {
      // The count of the data records so far, in as many bits as the record has (srec_cat's test).
      uint32_t mask = type == 5 ? 0xFFFFu : 0xFFFFFFu;
      if ((data_records & mask) != adr) {
        error = say(n, "the count record says " + std::to_string(adr) + " data records, the file has " +
                           std::to_string(data_records) + " (a record lost?)");
        return -1;
      }
      return 2;
    }
    return type >= 7 ? 0 : 1;  // S0 header: nothing to write; S7..S9 end, their address a start address
  });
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
