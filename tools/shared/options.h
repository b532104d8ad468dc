// Command-line options as getopt_long reads them, for the tools beside tms370: --name=value
// and --name value, unambiguous abbreviations, options before or after the other words, "--"
// ending the options; the messages are the tool's own, not the C library's.
#pragma once
#include <string>
#include <vector>

struct option_spec {
  const char* name;  // long name, without the dashes
  bool takes_value;
  char short_name;   // 0: none
};

struct parsed_options {
  // Each option given, in order: its index in the option table and its value.
  std::vector<std::pair<int, std::string>> given;
  std::vector<std::string> words;  // what is not an option, in order
  std::string error;               // set: a usage error, said as it stands
};

// What --version prints, in the GNU tools' form: the program, the package and its version, the
// copyright and the licence.
std::string version_text(const std::string& program, const std::string& version);
// The second line of a usage error: "Try 'PROGRAM --help' for more information."
std::string try_help(const std::string& program);

// A number from outside, as every option of the tools takes one: digits alone (hexadecimal
// where `base` is 16, with or without a leading 0x), no sign, no blank, nothing after them, no
// wrap, at most `most`. False for anything else, `v` then untouched.
bool whole_number(const std::string& text, int base, unsigned long most, unsigned long& v);

// Parses argv[1..argc-1]. May be called again (a test's table): the parser's state is reset.
parsed_options parse_options(int argc, char** argv, const std::vector<option_spec>& specs);
