// The tools' option parser, as getopt_long reads a command line: both spellings of a value,
// abbreviations, options anywhere, "--", and the tool's own messages.
#include "shared/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
// Each entry is the long name, whether it takes a value, and the short letter, 0 for none. The
// parser reports an option by its index here, which run() turns back into a name.
const std::vector<option_spec> specs = {
    {"line", true, 0}, {"timeout", true, 0}, {"quiet", false, 'q'}, {"changed-only", false, 0}, {"help", false, 'h'},
};

struct row {
  std::vector<std::string> args;
  std::string given;  // "name=value;" for each option, in order
  std::string words;  // the other words, joined by spaces
  // Where an error is expected, `given` and `words` stay empty and are not compared.
  std::string error;
};

// Parses one command line and flattens the result to strings, so that a table row can state it
// whole. The options are returned; the other words and the error go out through the references.
std::string run(const std::vector<std::string>& args, std::string& words, std::string& error) {
  std::vector<std::string> copy = args;
  // The program's name comes first, as in main's argv. It must go in before the pointers are
  // taken, since an insert can move the strings they point into.
  copy.insert(copy.begin(), "tool");
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  // The closing null is not counted in the argc passed below.
  argv.push_back(nullptr);
  parsed_options p = parse_options(static_cast<int>(copy.size()), argv.data(), specs);
  std::string given;
  // A flag without a value shows as "quiet=;".
  for (const auto& [id, value] : p.given) given += std::string(specs[static_cast<size_t>(id)].name) + "=" + value + ";";
  std::ostringstream w;
  for (size_t i = 0; i < p.words.size(); ++i) w << (i ? " " : "") << p.words[i];
  words = w.str();
  error = p.error;
  return given;
}

TEST(options, read_as_getopt_long_reads_them) {
  const row rows[] = {
      {{"--line=sim", "read", "eeprom", "x"}, "line=sim;", "read eeprom x", ""},
      {{"--line", "sim", "read", "eeprom", "x"}, "line=sim;", "read eeprom x", ""},
      {{"read", "eeprom", "x", "--line", "sim"}, "line=sim;", "read eeprom x", ""},
      {{"--li=sim", "--ti", "5", "verify", "x"}, "line=sim;timeout=5;", "verify x", ""},
      {{"-q", "--changed", "write", "--", "-image.bin"}, "quiet=;changed-only=;", "write -image.bin", ""},
      {{"-h"}, "help=;", "", ""},
      {{"verify", "-"}, "", "verify -", ""},
      {{"--bogus", "read"}, "", "", "unknown option --bogus"},
      {{"-x", "read"}, "", "", "unknown option -x"},
      {{"--line"}, "", "", "--line wants a value"},
      {{"--quiet=yes", "read"}, "", "", "--quiet takes no value"},
      {{"--t", "5"}, "timeout=5;", "", ""},
  };
  for (const row& r : rows) {
    std::string words, error;
    std::string given = run(r.args, words, error);
    std::string shown;
    for (const auto& a : r.args) shown += a + " ";
    EXPECT_EQ(error, r.error) << shown;
    if (r.error.empty()) {
      EXPECT_EQ(given, r.given) << shown;
      EXPECT_EQ(words, r.words) << shown;
    }
  }
}

// Here "--l" begins both names, so neither is picked; in the table above "--li" and "--t" each fit
// one name and are accepted.
TEST(options, an_ambiguous_abbreviation_names_the_candidates) {
  const std::vector<option_spec> two = {{"line", true, 0}, {"log", true, 0}};
  std::vector<std::string> args = {"tool", "--l", "x"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  parsed_options p = parse_options(3, argv.data(), two);
  EXPECT_EQ(p.error, "--l is ambiguous: --line, --log");
}
// Every number from outside: digits alone, no sign, no blank, no wrap, within its bound.
TEST(whole_number, takes_digits_alone_and_nothing_that_strtoul_would_forgive) {
  struct case_row {
    std::string text;
    int base;
    unsigned long most;
    // The bound itself is still taken: 3600000 passes and 3600001 does not.
    bool taken;
    unsigned long value;
  };
  // A 0x prefix is read in base 16 alone, and needs a digit after it. The row of seventeen Fs has
  // the largest bound there is, so it is refused only if the overflow itself is noticed: 68 bits
  // do not fit an unsigned long.
  const case_row rows[] = {
      {"1E00", 16, 0xFFFF, true, 0x1E00},
      {"0x1e00", 16, 0xFFFF, true, 0x1E00},
      {"0X1E00", 16, 0xFFFF, true, 0x1E00},
      {"FFFF", 16, 0xFFFF, true, 0xFFFF},
      {"10000", 16, 0xFFFF, false, 0},
      {"-FFFFFFFFFFFFE200", 16, 0xFFFF, false, 0},  // strtoul wraps it to 0x1E00
      {"FFFFFFFFFFFFFFFFF", 16, ~0UL, false, 0},
      {" 1E00", 16, 0xFFFF, false, 0},
      {"1E00 ", 16, 0xFFFF, false, 0},
      {"+1E00", 16, 0xFFFF, false, 0},
      {"-0", 16, 0xFFFF, false, 0},
      {"0x", 16, 0xFFFF, false, 0},
      {"", 16, 0xFFFF, false, 0},
      {"1E00:2", 16, 0xFFFF, false, 0},
      {"5", 10, 3600000, true, 5},
      {"0", 10, 3600000, true, 0},
      {"3600000", 10, 3600000, true, 3600000},
      {"3600001", 10, 3600000, false, 0},
      {" 5", 10, 3600000, false, 0},
      {" +7", 10, 60000, false, 0},
      {"+5", 10, 3600000, false, 0},
      {"-0", 10, 3600000, false, 0},
      {"0x10", 10, 3600000, false, 0},
      {"1e3", 10, 3600000, false, 0},
  };
  for (const case_row& r : rows) {
    // A value found in no row, so that a refused text can be seen to leave the caller's variable
    // as it was.
    unsigned long v = 12345;
    EXPECT_EQ(whole_number(r.text, r.base, r.most, v), r.taken) << "\"" << r.text << "\"";
    EXPECT_EQ(v, r.taken ? r.value : 12345) << "\"" << r.text << "\"";
  }
}
}  // namespace
