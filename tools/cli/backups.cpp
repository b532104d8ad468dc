// Backups' names and their list. The name carries the time first, so that names sort by time;
// a second backup in the same second gets -2, -3 (the FILE rules' new files).
#include "cli/backups.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {
// Builds the names of backups and reads them back. backup_stem writes the time and a cleaned form
// of the line; parse_name takes such a name apart by fixed positions, so the two must change
// together. backup_name and list_backups both judge by parse_name, and work on names alone without
// opening a file.
bool digits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// "20261226-031502-ttyUSB0[-N].bin" (the whole EEPROM) or ".hex" (the cells a firmware file
// touched): its time, line and suffix, or false.
bool parse_name(const std::string& name, backup_entry& e, int& suffix) {
  std::string ext = ".bin";
  if (name.size() >= ext.size() && name.compare(name.size() - 4, 4, ".hex") == 0) ext = ".hex";
  // 17 is 8 digits, a dash, 6 digits, a dash and at least one character of the line.
  if (name.size() < 17 + ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  if (!digits(name, 0, 8) || name[8] != '-' || !digits(name, 9, 6) || name[15] != '-') return false;
  std::string rest = name.substr(16, name.size() - 16 - ext.size());
  // A name without a suffix counts as 1, so that -2 sorts as newer.
  suffix = 1;
  size_t dash = rest.rfind('-');
  if (dash != std::string::npos) {
    // backup_stem leaves no dash in the line, so a dash here must bring a suffix of one to three
    // digits, which also keeps stoi in range: "ttyUSB0-12" gives 12, "ttyUSB0-1234" is refused.
    if (dash + 1 >= rest.size() || !digits(rest, dash + 1, rest.size() - dash - 1) || rest.size() - dash - 1 > 3) return false;
    suffix = std::stoi(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  if (rest.empty()) return false;
  e.line = rest;
  e.when = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " + name.substr(9, 2) + ":" +
           name.substr(11, 2) + ":" + name.substr(13, 2);
  return true;
}
}  // namespace

std::string backup_stem(std::time_t when, const std::string& line) {
  // These zeros stand if localtime fails, and still have the shape parse_name wants.
  char stamp[32] = "00000000-000000";
  if (const std::tm* t = std::localtime(&when)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", t);
  size_t cut = line.find_last_of("/\\");
  std::string part = cut == std::string::npos ? line : line.substr(cut + 1);
  for (char& c : part)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  // A line ending in a slash leaves nothing and becomes "_"; a leading dot gets '_' before it.
  if (part.empty() || part[0] == '.') part = "_" + part;
  return std::string(stamp) + "-" + part;
}

bool backup_name(const std::string& name) {
  backup_entry e;
  int suffix = 0;
  return parse_name(name, e, suffix);
}

std::vector<backup_entry> list_backups(const std::string& folder, const std::vector<std::string>& names) {
  struct found {
    backup_entry e;
    std::string name;
    int suffix;
  };
  std::vector<found> all;
  for (const std::string& name : names) {
    found f;
    if (!parse_name(name, f.e, f.suffix)) continue;
    f.e.path = (std::filesystem::path(folder) / name).string();
    f.name = name.substr(0, 15);
    all.push_back(f);
  }
  // The stamp has a fixed width, so comparing text compares times. Suffixes compare as numbers, or
  // -10 would fall below -9; the line's name settles what is left.
  std::sort(all.begin(), all.end(), [](const found& a, const found& b) {
    if (a.name != b.name) return a.name > b.name;
    if (a.suffix != b.suffix) return a.suffix > b.suffix;
    return a.e.line < b.e.line;
  });
  std::vector<backup_entry> out;
  for (const found& f : all) out.push_back(f.e);
  return out;
}
