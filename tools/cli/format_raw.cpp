// The raw image: the EEPROM's bytes in address order from 0x1E00, as tms370.bin holds them; and
// its row in the table of formats.
#include <memory>
#include <string>
#include <vector>

#include "cli/file_format.h"
#include "cli/image_formats.h"
#include "common/target_memory.h"

namespace {
constexpr size_t eeprom_bytes = eeprom_size;

// `guessed`: raw because nothing named a format (no --format, no known ending); such a FILE that
// opens with a whole HEX or S-record record is firmware text, and is refused rather than sent.
class raw_reader final : public cell_reader {
 public:
  raw_reader(bool guessed, cell_table& out) : guessed_(guessed), out_(out) {}
  // A guessed FILE is read far enough to hold the longest record line (521 characters and CR LF).
  size_t most_bytes() const override { return guessed_ ? longest_record_line : eeprom_bytes; }
  bool take(const uint8_t* data, size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  bool finish(uint64_t length, std::string& error, std::string& warning) override {
    // An empty FILE is far more often a failed conversion than an EEPROM meant to be all 0x00.
    if (length == 0) {
      error = "empty; nothing is sent (a failed conversion?)";
      return false;
    }
    if (const format_row* f = guessed_ ? records_in_format(bytes_.data(), bytes_.size()) : nullptr) {
      error = std::string("this looks like ") + f->what + " text; give --format " + f->name +
              " to read it as records, or --format raw to send the text as bytes";
      return false;
    }
    if (length > eeprom_bytes) warning = "is more than 512 bytes, not 512; the bytes past 512 are ignored";
    else if (length < eeprom_bytes)
      warning = "is " + std::to_string(length) + " bytes, not 512; the rest is taken as 0x00";
    for (size_t k = 0; k < eeprom_bytes; ++k) out_.put(static_cast<uint32_t>(image_start + k), k < bytes_.size() ? bytes_[k] : 0x00, 1);
    return true;
  }

 private:
  static constexpr size_t longest_record_line = 1 + 2 * (255 + 5) + 2;
  bool guessed_;
  cell_table& out_;
  std::vector<uint8_t> bytes_;
};

class raw_format final : public file_format {
 public:
  explicit raw_format(bool guessed) : guessed_(guessed) {}
  const char* name() const override { return "raw"; }
  std::unique_ptr<cell_reader> reader(uint32_t, uint32_t, cell_table& out) const override {
    return std::make_unique<raw_reader>(guessed_, out);
  }
  std::string file_bytes(uint32_t, const uint8_t* data, size_t size) const override {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  bool whole_image() const override { return true; }

 private:
  bool guessed_;
};

std::unique_ptr<file_format> make(const std::string&, bool guessed) { return std::make_unique<raw_format>(guessed); }
}  // namespace

extern const format_row raw_row{"raw", "a raw image", {}, make, nullptr, nullptr};
