// tms370-cli's commands as one table: each command's word, the words it takes, what it is in
// the help, whether it opens the line, and the function that runs it. The usage text, the
// parse and main all read it; a new command is a row and a function.
#pragma once
#include <string>
#include <vector>

struct options;
struct session;
struct command_plan;

struct command_row {
  const char* word;      // "read"
  const char* synopsis;  // what follows [OPTION]... in the usage's line, "read eeprom|all FILE"
  // The help's rows: what is typed, and what it does (wrapped to the help's width).
  std::vector<std::pair<const char*, const char*>> help;
  // The words after the command's, checked and taken into `o` (a usage error ends here).
  void (*take_words)(const std::vector<std::string>& words, options& o);
  bool opens_line;     // false: it runs without one (lines, backups)
  bool file_is_output; // FILE receives (read): "-" is standard output
  bool takes_backup;   // the options of a write: --backup, --no-backup, --changed-only
  uint16_t last_cell;  // of FILE's cells, the highest it may give (write: the EEPROM's)
  // How it runs: with no line, or over the open line with FILE and the backup planned.
  int (*run_alone)(const options& o);
  int (*run)(const options& o, session& s, const std::string& line, command_plan& p);
};

const std::vector<command_row>& command_table();
// The row of `word`, or null.
const command_row* find_command(const std::string& word);
