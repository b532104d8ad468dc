// The three formats of a FILE: the raw image, Intel HEX, Motorola S-records.
#include "cli/file_format.h"

#include <cctype>
#include <vector>

#include "common/target_memory.h"

namespace {
constexpr size_t eeprom_bytes = eeprom_size;
// Far more than any image of a 64K address space in these formats (about 3 MB); a larger FILE
// is refused whole rather than read in part.
constexpr size_t most_text = 64u << 20;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The EEPROM's bytes in address order from 0x1E00, the image file's own layout.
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
    if (const char* kind = guessed_ ? records_in(bytes_.data(), bytes_.size()) : nullptr) {
      std::string as = std::string(kind) == "Intel HEX" ? "ihex" : "srec";
      error = std::string("this looks like ") + kind + " text; give --format " + as +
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

// Records of the target's own addresses, read and written by image_formats: parsed as they are
// read, so that no copy of a large FILE is held.
class records_reader final : public cell_reader {
 public:
  records_reader(record_kind kind, uint32_t lo, uint32_t hi, cell_table& out) : records_(kind, lo, hi, out), out_(out) {}
  size_t most_bytes() const override { return most_text; }
  bool take(const uint8_t* data, size_t size) override { return records_.feed(data, size); }
  bool finish(uint64_t length, std::string& error, std::string&) override {
    if (length > most_text) {
      error = "larger than 64 MiB; not a HEX or S-record image of this target";
      return false;
    }
    if (!records_.finish()) {
      error = records_.error();
      return false;
    }
    if (out_.empty()) {
      error = "empty (no data records); nothing is sent (a failed conversion?)";
      return false;
    }
    return true;
  }

 private:
  record_reader records_;
  cell_table& out_;
};

class ihex_format final : public file_format {
 public:
  const char* name() const override { return "ihex"; }
  std::unique_ptr<cell_reader> reader(uint32_t lo, uint32_t hi, cell_table& out) const override {
    return std::make_unique<records_reader>(record_kind::ihex, lo, hi, out);
  }
  std::string file_bytes(uint32_t first, const uint8_t* data, size_t size) const override {
    return write_ihex(first, data, size);
  }
  bool whole_image() const override { return false; }
};

class srec_format final : public file_format {
 public:
  // `address_bytes`: what the name asks for (.s28 three, .s37 four, else two).
  explicit srec_format(int address_bytes) : address_bytes_(address_bytes) {}
  const char* name() const override { return "srec"; }
  std::unique_ptr<cell_reader> reader(uint32_t lo, uint32_t hi, cell_table& out) const override {
    return std::make_unique<records_reader>(record_kind::srec, lo, hi, out);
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
}  // namespace

std::unique_ptr<file_format> choose_format(const std::string& name, const std::string& forced) {
  std::string n = lower(name);
  int address_bytes = ends_with(n, ".s37") ? 4 : ends_with(n, ".s28") ? 3 : 2;
  std::string kind = forced;
  if (kind.empty()) {
    kind = "raw";
    for (const char* e : {".hex", ".ihx"})
      if (ends_with(n, e)) kind = "ihex";
    for (const char* e : {".s19", ".s28", ".s37", ".srec", ".mot"})
      if (ends_with(n, e)) kind = "srec";
  }
  if (kind == "raw") return std::make_unique<raw_format>(forced.empty());
  if (kind == "ihex") return std::make_unique<ihex_format>();
  if (kind == "srec") return std::make_unique<srec_format>(address_bytes);
  return nullptr;
}
