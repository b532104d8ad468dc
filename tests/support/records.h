// A HEX or S-record text read whole at once, as a file read in one piece, for the tests of the
// record formats: the syntax from the table of formats, the cells into `cells`.
#pragma once
#include <string>

#include "cli/file_format.h"
#include "cli/image_formats.h"

inline std::unique_ptr<record_syntax> syntax_of(const char* format) {
  for (const format_row* f : format_table())
    if (std::string(f->name) == format && f->syntax) return f->syntax();
  return nullptr;
}

inline bool parse_records(const char* format, const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells,
                          std::string& error) {
  record_reader r(syntax_of(format), lo, hi, cells);
  bool ok = r.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()) && r.finish();
  error = r.error();
  return ok;
}
inline bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error) {
  return parse_records("ihex", text, lo, hi, cells, error);
}
inline bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_table& cells, std::string& error) {
  return parse_records("srec", text, lo, hi, cells, error);
}
