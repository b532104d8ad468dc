// tms370-cli's command line: what the options and words ask for, checked whole before anything
// is opened; a usage error ends the program with status 2.
#pragma once
#include <memory>
#include <string>

#include "cli/command_table.h"
#include "cli/file_format.h"
#include "cli/lines.h"

struct options {
  std::string line;
  bool line_set = false;
  long timeout_ms = 1000;
  bool quiet = false, changed_only = false, no_backup = false;
  std::string backup;  // --backup FILE
  std::string command, range, file;
  const command_row* cmd = nullptr;  // the command's row (cli/command_table.h)
  std::string format_name;  // --format, when given
  line_roots roots;  // where lines looks (a test hands in trees of its own)
  std::string trace;                          // --trace FILE
  std::unique_ptr<file_format> format;  // chosen once, from --format or FILE's ending
};


// The options and words of argv; --help and --version are said and end the program here.
options parse(int argc, char** argv);

// One line that says what was wrong (an argument in it escaped), and where the help is.
[[noreturn]] void usage_error(const std::string& what);
// Standard output as --help, --version, lines and backups use it: a write that fails (a full
// disk, a closed descriptor) is an error, as in the GNU tools.
[[noreturn]] void say_and_end(const std::string& text);
