// The firmware file formats of the field beside the raw image: Intel HEX and Motorola
// S-records, read as srec_cat writes them and written for exactly the range read. Addresses in
// them are the target's (the EEPROM at 0x1E00), not offsets.
#pragma once
#include <cstddef>
#include <cstdint>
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

enum class record_kind { ihex, srec };

// A HEX or S-record file read piece by piece as it comes, each whole line parsed at once: no
// copy of the file is kept. The first thing wrong stops it, with `error()` ("line 12: bad
// checksum"): a malformed line, a bad checksum, a cell given twice, a cell outside `lo`..`hi`
// (what the command allows; at most 0xFFFF), records after the end record, a file that ends
// without one.
class record_reader {
 public:
  record_reader(record_kind kind, uint32_t lo, uint32_t hi, cell_table& cells);
  // The next piece of the file; false once something is wrong.
  bool feed(const uint8_t* data, size_t size);
  // The file's end; false where something is wrong, in its last line or in what it lacks.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  struct long_line {  // what is known of a line too long to be held: no record is so long
    bool on = false, blank = true, pad = true;
  };
  bool end_of_line();
  bool record();
  int ihex(const std::string& line);
  int srec(const std::string& line);
  bool fail(const std::string& what);
  bool take(uint64_t adr, uint8_t v);
  void hold(const uint8_t* p, size_t n);

  record_kind kind_;
  uint32_t lo_, hi_;
  cell_table& cells_;
  std::string line_, error_;
  long_line long_;
  std::vector<uint8_t> bytes_;
  size_t n_ = 0, records_ = 0;
  uint32_t base_ = 0, data_records_ = 0;
  bool ended_ = false, closed_ = false, failed_ = false;
};

// A whole text at once, as a file read in one piece.
bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error);
bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error);

// "Intel HEX" or "S-record" when the first line of `bytes` is one such record, whole (count and
// checksum right): firmware text, not an image of raw bytes. Null otherwise.
const char* records_in(const uint8_t* bytes, size_t size);

// Records for `size` bytes from `first`: 16 data bytes a record, LF line ends, the end record;
// S-records with an S0 header naming the program.
std::string write_ihex(uint32_t first, const uint8_t* data, size_t size);
std::string write_srec(uint32_t first, const uint8_t* data, size_t size, int address_bytes, const std::string& header);
