// The table of FILE's formats, and what the record formats share: the cells read as the file
// comes. Each format is a file of its own (cli/format_*.cpp) and a row here.
#include "cli/file_format.h"

#include <cctype>

extern const format_row raw_row, ihex_row, srec_row;

namespace {
// Far more than any image of a 64K address space in these formats (about 3 MB); a larger FILE
// is refused whole rather than read in part.
constexpr size_t most_text = 64u << 20;

// Records of the target's own addresses, parsed as they are read, so that no copy of a large
// FILE is held.
class records_reader final : public cell_reader {
 public:
  records_reader(std::unique_ptr<record_syntax> syntax, uint32_t lo, uint32_t hi, cell_table& out)
      : records_(std::move(syntax), lo, hi, out), out_(out) {}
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

}  // namespace

bool name_ends_with(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - ending.size() + i])) != ending[i]) return false;
  return true;
}

const std::vector<const format_row*>& format_table() {
  static const std::vector<const format_row*> rows = {&raw_row, &ihex_row, &srec_row};
  return rows;
}

std::unique_ptr<cell_reader> read_records(std::unique_ptr<record_syntax> syntax, uint32_t lo, uint32_t hi, cell_table& out) {
  return std::make_unique<records_reader>(std::move(syntax), lo, hi, out);
}

const format_row* records_in_format(const uint8_t* bytes, size_t size) {
  size_t end = 0;
  while (end < size && bytes[end] != '\n') ++end;
  std::string line(reinterpret_cast<const char*>(bytes), end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (const format_row* f : format_table())
    if (f->whole_record && f->whole_record(line)) return f;
  return nullptr;
}

const char* records_in(const uint8_t* bytes, size_t size) {
  const format_row* f = records_in_format(bytes, size);
  return f ? f->what : nullptr;
}

std::string format_names() {
  std::string s;
  const auto& rows = format_table();
  for (size_t i = 0; i < rows.size(); ++i) s += (i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ") + std::string(rows[i]->name);
  return s;
}

std::unique_ptr<file_format> choose_format(const std::string& name, const std::string& forced) {
  for (const format_row* f : format_table()) {
    if (!forced.empty()) {
      if (forced == f->name) return f->make(name, false);
      continue;
    }
    for (const std::string& e : f->endings)
      if (name_ends_with(name, e)) return f->make(name, false);
  }
  if (!forced.empty()) return nullptr;
  return raw_row.make(name, true);  // nothing named a format: raw, guessed
}
