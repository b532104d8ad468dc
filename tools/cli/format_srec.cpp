// Motorola S-records: their record syntax, their writer, and their row in the table of formats.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "cli/file_format.h"
#include "cli/image_formats.h"

namespace {
class srec_syntax final : public record_syntax {
 public:
  // An S5 or S6 count may close the file: srec_cat writes it last where no start address asks
  // for an S9.
  int line(record_reader& r, const std::string& line) override {
    std::vector<uint8_t>& b = r.bytes();
    if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1])) || !hex_bytes(line, 2, b) ||
        b.empty())
      return r.fail_line("not an S-record"), -1;
    if (b.size() != static_cast<size_t>(b[0]) + 1) return r.fail_line("the record's length does not match its count"), -1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
    if (static_cast<uint8_t>(~sum) != b.back()) return r.fail_line("bad checksum"), -1;
    int type = line[1] - '0';
    static const int address_bytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
    int ab = address_bytes[type];
    if (ab < 0 || b.size() < static_cast<size_t>(ab) + 2)
      return r.fail_line(ab < 0 ? "unknown record type S" + std::to_string(type) : "a record too short for its address"), -1;
    // Counts and ends hold their address field and nothing more.
    if (type >= 5 && b.size() != static_cast<size_t>(ab) + 2)
      return r.fail_line("an S" + std::to_string(type) + " record must hold " + std::to_string(ab) +
                              " address bytes and no data"),
             -1;
    uint32_t adr = 0;
    for (int i = 0; i < ab; ++i) adr = adr << 8 | b[1 + static_cast<size_t>(i)];
    if (type >= 1 && type <= 3) {
      ++data_records_;
      const size_t from = 1 + static_cast<size_t>(ab);
      for (size_t i = from; i + 1 < b.size(); ++i)
        if (!r.take(uint64_t{adr} + (i - from), b[i])) return -1;
      return 1;
    }
    if (type == 5 || type == 6) {
      // The count of the data records so far, in as many bits as the record has (srec_cat's test).
      uint32_t mask = type == 5 ? 0xFFFFu : 0xFFFFFFu;
      if ((data_records_ & mask) != adr)
        return r.fail_line("the count record says " + std::to_string(adr) + " data records, the file has " +
                                std::to_string(data_records_) + " (a record lost?)"),
               -1;
      return 2;
    }
    return type >= 7 ? 0 : 1;  // S0 header: nothing to write; S7..S9 end, their address a start address
  }

 private:
  uint32_t data_records_ = 0;  // S1..S3 so far, for the S5 or S6 count
};

// One S-record, whole: its count and its checksum agree with its bytes.
bool whole_srec(const std::string& line) {
  std::vector<uint8_t> b;
  if (line.size() < 4 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1])) || !hex_bytes(line, 2, b) ||
      b.size() < 2 || b.size() != size_t{b[0]} + 1)
    return false;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return static_cast<uint8_t>(~sum) == b.back();
}

class srec_format final : public file_format {
 public:
  // `address_bytes`: what the name asks for (.s28 three, .s37 four, else two).
  explicit srec_format(int address_bytes) : address_bytes_(address_bytes) {}
  const char* name() const override { return "srec"; }
  std::unique_ptr<cell_reader> reader(uint32_t lo, uint32_t hi, cell_table& out) const override {
    return read_records(std::make_unique<srec_syntax>(), lo, hi, out);
  }
  std::string file_bytes(uint32_t first, const uint8_t* data, size_t size) const override {
    uint32_t highest = first + static_cast<uint32_t>(size) - 1;
    int need = highest > 0xFFFFFF ? 4 : highest > 0xFFFF ? 3 : 2;
    return write_srec(first, data, size, address_bytes_ > need ? address_bytes_ : need, "tms370-cli");
  }
  bool whole_image() const override { return false; }

 private:
  int address_bytes_;
};

std::unique_ptr<file_format> make(const std::string& file, bool) {
  return std::make_unique<srec_format>(name_ends_with(file, ".s37") ? 4 : name_ends_with(file, ".s28") ? 3 : 2);
}
std::unique_ptr<record_syntax> syntax() { return std::make_unique<srec_syntax>(); }
}  // namespace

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

extern const format_row srec_row{"srec", "S-record", {".s19", ".s28", ".s37", ".srec", ".mot"}, make, syntax, whole_srec};
