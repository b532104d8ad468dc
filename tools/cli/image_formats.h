// What the firmware file formats beside the raw image share: the table of the target's cells a
// file fills, and the reader of record lines, which each record format (Intel HEX, Motorola
// S-records) gives its own syntax. Addresses in them are the target's (the EEPROM at 0x1E00),
// not offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The target's 64K address space as a file fills it: each cell at most once, with the line
// that gave it (a flat table: a firmware file touches thousands of cells, and a map of them
// cost more than the parse).
class cell_table {
 public:
  static constexpr uint32_t space = 0x10000;
  cell_table();
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // The lowest and highest cell given; only where not empty.
  uint32_t first() const { return lowest_; }
  uint32_t last() const { return highest_; }
  uint8_t operator[](uint32_t adr) const { return value_[adr]; }
  // Takes a cell (adr < space) given on `line` (from 1); where it was given before, nothing
  // changes and the result is the line that gave it first, else 0.
  uint32_t put(uint32_t adr, uint8_t v, uint32_t line);
  void clear();
  // Each cell given, in address order.
  template <typename F>
  void each(F f) const {
    for (uint32_t a = lowest_; count_ && a <= highest_; ++a)
      if (line_[a]) f(a, value_[a]);
  }

 private:
  std::vector<uint32_t> line_;
  std::vector<uint8_t> value_;
  size_t count_ = 0;
  uint32_t lowest_ = 0, highest_ = 0;
};

class record_reader;

// One record format's lines: how a whole line becomes cells, through the reader, which checks
// each cell and says what is wrong. A format's own file supplies one (cli/format_*.cpp), a
// fresh one for each file read, so that it may keep what a file's records carry from one line
// to the next (an extended address, a count).
struct record_syntax {
  virtual ~record_syntax() = default;
  // -1 for a wrong record (said through r.fail_line), 0 for the end record, 2 for a record that
  // may close the file (an S5 or S6 count), 1 to go on.
  virtual int line(record_reader& r, const std::string& line) = 0;
};

// A HEX or S-record file read piece by piece as it comes, each whole line parsed at once: no
// copy of the file is kept. The first thing wrong stops it, with `error()` ("line 12: bad
// checksum"): a malformed line, a bad checksum, a cell given twice, a cell outside `lo`..`hi`
// (what the command allows; at most 0xFFFF), records after the end record, a file that ends
// without one.
class record_reader {
 public:
  record_reader(std::unique_ptr<record_syntax> syntax, uint32_t lo, uint32_t hi, cell_table& cells);
  // The next piece of the file; false once something is wrong.
  bool feed(const uint8_t* data, size_t size);
  // The file's end; false where something is wrong, in its last line or in what it lacks.
  bool finish();
  const std::string& error() const { return error_; }

  // For the syntax: what is wrong with the line being read ("line N: " put before it), always
  // false; a cell of that line (false when it may not be taken, said so); a buffer for the
  // line's bytes.
  bool fail_line(const std::string& what);
  bool take(uint64_t adr, uint8_t v);
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  struct long_line {  // what is known of a line too long to be held: no record is so long
    bool on = false, blank = true, pad = true;
  };
  bool end_of_line();
  bool record();
  bool fail(const std::string& what);
  void hold(const uint8_t* p, size_t n);

  std::unique_ptr<record_syntax> syntax_;
  uint32_t lo_, hi_;
  cell_table& cells_;
  std::string line_, error_;
  long_line long_;
  std::vector<uint8_t> bytes_;
  size_t n_ = 0, records_ = 0;
  bool ended_ = false, closed_ = false, failed_ = false;
};

// The bytes a record's hex digits spell, from `from` on; false on an odd count or a non-digit.
bool hex_bytes(const std::string& line, size_t from, std::vector<uint8_t>& out);
// `bytes` as upper-case hex digits, onto `out`.
void put_hex(std::string& out, const std::vector<uint8_t>& bytes);


// The formats' writers (cli/format_ihex.cpp, cli/format_srec.cpp): records for `size` bytes
// from `first`, 16 data bytes a record, LF line ends, the end record; S-records with an S0
// header naming the program.
std::string write_ihex(uint32_t first, const uint8_t* data, size_t size);
std::string write_srec(uint32_t first, const uint8_t* data, size_t size, int address_bytes, const std::string& header);
