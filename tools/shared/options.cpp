// parse_options on getopt_long (glibc; MinGW-w64 has its own), with opterr off so that every
// message is the tool's own.
#include "shared/options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>

namespace {
// The long names that `arg` (after its dashes, up to any '=') abbreviates.
int matches(const std::string& arg, const std::vector<option_spec>& specs, std::string& which) {
  std::string name = arg.substr(0, arg.find('='));
  int n = 0;
  for (const option_spec& s : specs) {
    if (name == s.name) {
      which = s.name;
      return 1;
    }
    if (std::strncmp(s.name, name.c_str(), name.size()) == 0) {
      ++n;
      which += (which.empty() ? "" : ", ") + std::string("--") + s.name;
    }
  }
  return n;
}
}  // namespace

parsed_options parse_options(int argc, char** argv, const std::vector<option_spec>& specs) {
  parsed_options r;
  std::vector<struct option> longs;
  std::string shorts = ":";  // a missing value is told from an unknown option
  for (size_t i = 0; i < specs.size(); ++i) {
    longs.push_back({specs[i].name, specs[i].takes_value ? required_argument : no_argument, nullptr,
                     static_cast<int>(256 + i)});
    if (specs[i].short_name) {
      shorts += specs[i].short_name;
      if (specs[i].takes_value) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  optind = 0;  // a full reset, in glibc and in MinGW-w64 alike
  for (;;) {
    int prev = optind ? optind : 1;
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // The word that was being looked at, for the messages.
    std::string arg = prev < argc ? argv[prev] : "";
    if (c >= 256) {
      r.given.emplace_back(c - 256, optarg ? optarg : "");
      continue;
    }
    if (c == ':' || c == '?') {
      std::string which;
      bool is_long = arg.rfind("--", 0) == 0;
      if (c == ':') {
        if (is_long) {
          matches(arg.substr(2), specs, which);
          // MinGW-w64 says ':' also for a value given to an option that takes none.
          bool valued = false;
          for (const option_spec& sp : specs) valued |= which == sp.name && sp.takes_value;
          r.error = "--" + which + (valued || arg.find('=') == std::string::npos ? " wants a value" : " takes no value");
        } else {
          r.error = std::string("-") + static_cast<char>(optopt) + " wants a value";
        }
      } else if (is_long) {
        int n = matches(arg.substr(2), specs, which);
        std::string name = arg.substr(0, arg.find('='));
        if (n > 1) r.error = name + " is ambiguous: " + which;
        else if (n == 1 && arg.find('=') != std::string::npos) r.error = "--" + which + " takes no value";
        else r.error = "unknown option " + name;
      } else {
        r.error = std::string("unknown option -") + static_cast<char>(optopt);
      }
      return r;
    }
    for (size_t i = 0; i < specs.size(); ++i)
      if (specs[i].short_name == c) r.given.emplace_back(static_cast<int>(i), optarg ? optarg : "");
  }
  for (int i = optind; i < argc; ++i) r.words.push_back(argv[i]);
  return r;
}

std::string version_text(const std::string& program, const std::string& version) {
  return program + " (tms370) " + version +
         "\n"
         "Copyright (C) 2026 The tms370 authors.\n"
         "License MIT: the LICENSE file that comes with it.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string try_help(const std::string& program) { return "Try '" + program + " --help' for more information.\n"; }

bool whole_number(const std::string& text, int base, unsigned long most, unsigned long& v) {
  std::string_view d(text);
  if (base == 16 && d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) d.remove_prefix(2);
  // from_chars takes no blank and no plus; for an unsigned type no minus, and it says when the
  // digits do not fit rather than wrapping.
  unsigned long n = 0;
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), n, base);
  if (d.empty() || ec != std::errc{} || end != d.data() + d.size() || n > most) return false;
  v = n;
  return true;
}
