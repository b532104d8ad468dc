// FILE's format, chosen once from --format or the name's ending: how FILE's bytes become the
// cells a write or verify works on, and how the bytes of a read become FILE's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/image_formats.h"

// FILE's bytes, piece by piece as they are read, into cells.
class cell_reader {
 public:
  virtual ~cell_reader() = default;
  // The most of FILE that is read (a stream is read one byte further, to tell it was longer).
  virtual size_t most_bytes() const = 0;
  // The next piece; false once FILE is known to be wrong (finish says why).
  virtual bool take(const uint8_t* data, size_t size) = 0;
  // FILE's end (`length`: its true length): false with `error`. `warning`: what the user is told
  // of a FILE that is taken all the same.
  virtual bool finish(uint64_t length, std::string& error, std::string& warning) = 0;
};

class file_format {
 public:
  virtual ~file_format() = default;
  // "raw", "ihex" or "srec".
  virtual const char* name() const = 0;
  // What makes the cells FILE holds within lo..hi into `out`, from FILE's bytes as they are read.
  virtual std::unique_ptr<cell_reader> reader(uint32_t lo, uint32_t hi, cell_table& out) const = 0;
  // What FILE gets for `size` bytes read from `first`.
  virtual std::string file_bytes(uint32_t first, const uint8_t* data, size_t size) const = 0;
  // A raw image stands for the whole EEPROM; records only for the cells they hold.
  virtual bool whole_image() const = 0;
};

// A format as the table of formats holds it: its name for --format, what it is called in a
// message, the endings of a FILE's name that choose it, how it is made for a FILE of that
// name (`guessed`: nothing named it), and, for a record format, its syntax and its test of a
// whole record (what tells firmware text in a FILE taken for raw). A new format is a file of
// its own (cli/format_*.cpp) that defines its row, and the row's name in format_table.
struct format_row {
  const char* name;
  const char* what;
  std::vector<std::string> endings;
  std::unique_ptr<file_format> (*make)(const std::string& file, bool guessed);
  std::unique_ptr<record_syntax> (*syntax)();
  bool (*whole_record)(const std::string& line);
};
// raw, ihex, srec, in the order --help names them.
const std::vector<const format_row*>& format_table();
// "raw, ihex or srec", for the help and the --format error.
std::string format_names();

// The cells of a record format's FILE, read as it comes with `syntax`.
std::unique_ptr<cell_reader> read_records(std::unique_ptr<record_syntax> syntax, uint32_t lo, uint32_t hi, cell_table& out);
// The record format whose whole record (count and checksum right) is the first line of `bytes`:
// firmware text, not an image of raw bytes; null otherwise. `records_in` gives its name ("Intel
// HEX", "S-record").
const format_row* records_in_format(const uint8_t* bytes, size_t size);
const char* records_in(const uint8_t* bytes, size_t size);

// Whether FILE's name ends in `ending` (lower case), in any case: how formats go by endings.
bool name_ends_with(const std::string& name, const std::string& ending);

// The format `forced` names, or else the one FILE's name ends in, in any case (format_table's
// endings: .hex .ihx Intel HEX; .s19 .s28 .s37 .srec .mot S-records, .s28 written as S2, .s37
// as S3); anything else, "-" among them, raw. Null for a `forced` that names no format.
std::unique_ptr<file_format> choose_format(const std::string& name, const std::string& forced);
