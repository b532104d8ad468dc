// Intel HEX: its record syntax, its writer, and its row in the table of formats.
#include <memory>
#include <string>
#include <vector>

#include "cli/file_format.h"
#include "cli/image_formats.h"

namespace {
class ihex_syntax final : public record_syntax {
 public:
  int line(record_reader& r, const std::string& line) override {
    std::vector<uint8_t>& b = r.bytes();
    if (line[0] != ':' || !hex_bytes(line, 1, b) || b.size() < 5) return r.fail_line("not an Intel HEX record"), -1;
    if (b.size() != static_cast<size_t>(b[0]) + 5) return r.fail_line("the record's length does not match its count"), -1;
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    if (sum != 0) return r.fail_line("bad checksum"), -1;
    uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
    const uint8_t* data = b.data() + 4;
    uint8_t type = b[3];
    // What srec_cat refuses of the records that carry no cells.
    if (type >= 0x02 && type <= 0x05) {
      size_t want = type == 0x02 || type == 0x04 ? 2 : 4;
      if (b[0] != want)
        return r.fail_line("a type " + std::to_string(type) + " record must hold " + std::to_string(want) + " bytes"), -1;
      if (offset != 0) return r.fail_line("a type " + std::to_string(type) + " record's address field must be zero"), -1;
    }
    switch (type) {
      case 0x00:
        for (uint32_t i = 0; i < b[0]; ++i)
          if (!r.take(uint64_t{base_} + offset + i, data[i])) return -1;
        return 1;
      case 0x01:
        if (b[0] != 0) return r.fail_line("an end record with data"), -1;
        return 0;  // its address field may hold a start address
      case 0x02:
      case 0x04: base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << (type == 0x02 ? 4 : 16); return 1;
      case 0x03:
      case 0x05: return 1;  // a start address: nothing to write
      default: return r.fail_line("unknown record type " + std::to_string(type)), -1;
    }
  }

 private:
  uint32_t base_ = 0;  // the extended address of type 02 or 04 records
};

// One Intel HEX record, whole: its count and its checksum agree with its bytes.
bool whole_ihex(const std::string& line) {
  std::vector<uint8_t> b;
  if (line.empty() || line[0] != ':' || !hex_bytes(line, 1, b) || b.size() < 5 || b.size() != size_t{b[0]} + 5) return false;
  uint8_t sum = 0;
  for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
  return sum == 0;
}

class ihex_format final : public file_format {
 public:
  const char* name() const override { return "ihex"; }
  std::unique_ptr<cell_reader> reader(uint32_t lo, uint32_t hi, cell_table& out) const override {
    return read_records(std::make_unique<ihex_syntax>(), lo, hi, out);
  }
  std::string file_bytes(uint32_t first, const uint8_t* data, size_t size) const override {
    return write_ihex(first, data, size);
  }
  bool whole_image() const override { return false; }
};

std::unique_ptr<file_format> make(const std::string&, bool) { return std::make_unique<ihex_format>(); }
std::unique_ptr<record_syntax> syntax() { return std::make_unique<ihex_syntax>(); }
}  // namespace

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

extern const format_row ihex_row{"ihex", "Intel HEX", {".hex", ".ihx"}, make, syntax, whole_ihex};
