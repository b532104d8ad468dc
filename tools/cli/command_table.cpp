// The rows of the command table: read, write, verify over a line, lines and backups without one.
#include "cli/command_table.h"

#include "cli/commands.h"
#include "cli/options.h"
#include "common/target_memory.h"

namespace {
// Ties each command word to the function that checks its arguments and the one that carries it
// out. find_command picks the row; the row's checker fills the options from the remaining words or
// refuses them through usage_error, and its handler passes the work on to a do_ function. The
// checkers index `words` after testing its size, so they rely on usage_error not returning.
void file_word(const std::vector<std::string>& words, options& o) {
  if (words.size() != 1) usage_error(o.command + " wants FILE");
  if (words[0].empty()) usage_error("FILE is empty");
  o.file = words[0];
}

void range_and_file(const std::vector<std::string>& words, options& o) {
  // The size is tested first, so words[0] is not read from an empty list.
  if (words.size() != 2 || (words[0] != "eeprom" && words[0] != "all")) usage_error("read wants eeprom or all, and FILE");
  if (words[1].empty()) usage_error("FILE is empty");
  o.range = words[0];
  o.file = words[1];
}

void no_words(const std::vector<std::string>& words, options& o) {
  if (!words.empty()) usage_error(o.command + " wants nothing more");
}

// These wrappers give the three commands one signature, so that a row can hold any of them; only
// write passes the line on.
int read_cmd(const options& o, session& s, const std::string&, command_plan& p) { return do_read(o, s, p); }
int write_cmd(const options& o, session& s, const std::string& line, command_plan& p) { return do_write(o, s, line, p); }
int verify_cmd(const options& o, session& s, const std::string&, command_plan& p) { return do_verify(o, s, p); }
int backups_cmd(const options&) { return do_backups(); }
}  // namespace

const std::vector<command_row>& command_table() {
  // Built at the first call and kept to the program's end. The last two places of a row are its
  // handlers: the first for a command without a session, the second for one with it, and the
  // unused one is nullptr. Sizes in the help are plain text and do not follow the constants:
  // 0xFFFF - 0x1E00 + 1 = 57,856.
  static const std::vector<command_row> rows = {
      {"read", "read eeprom|all FILE",
       {{"read eeprom FILE", "0x1E00..0x1FFF (512 bytes) into FILE"}, {"read all FILE", "0x1E00..0xFFFF (57,856 bytes) into FILE"}},
       range_and_file, true, true, false, memory_end, nullptr, read_cmd},
      {"write", "[--changed-only] [--backup FILE|--no-backup] write FILE",
       {{"write FILE",
         "the first 512 bytes of FILE (0x00 where it is shorter) into 0x1E00..0x1FFF, each byte echoed and read back; "
         "what it changes is read first and kept as a backup (see backups)"}},
       file_word, true, false, true, eeprom_end, nullptr, write_cmd},
      {"verify", "verify FILE", {{"verify FILE", "reads the EEPROM and compares it with FILE's first 512 bytes"}}, file_word,
       true, false, false, memory_end, nullptr, verify_cmd},
      {"lines", "lines", {{"lines", "the serial lines present, the name to give --line first; no port is opened"}}, no_words,
       false, false, false, 0, do_lines, nullptr},
      {"backups", "backups", {{"backups", "the backups kept by write, newest first (time, line, path)"}}, no_words, false,
       false, false, 0, backups_cmd, nullptr},
  };
  return rows;
}

// The word must match exactly, case included; nullptr means no such command. The pointer leads
// into the static table, so it stays valid and is not the caller's to free.
const command_row* find_command(const std::string& word) {
  for (const command_row& c : command_table())
    if (word == c.word) return &c;
  return nullptr;
}
