// FILE's format, chosen once from --format or the name's ending: how FILE's bytes become the
// cells a write or verify works on, and how the bytes of a read become FILE's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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

// The format `forced` names ("raw", "ihex", "srec"), or else the one FILE's name ends in, in any
// case: .hex .ihx Intel HEX; .s19 .s28 .s37 .srec .mot S-records (.s28 written as S2, .s37 as
// S3); anything else, "-" among them, raw. Null for a `forced` that names no format.
std::unique_ptr<file_format> choose_format(const std::string& name, const std::string& forced);
