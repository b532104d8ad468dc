// tms370-cli's commands: read, write and verify over a line already open, and lines and backups,
// which open none. Each says what failed itself and gives the exit status.
#pragma once
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/time_limit.h"
#include "files/file_rules.h"
#include "link/transfer.h"

// One transfer at a time goes through here: what failed, said with the line and the address.
struct session {
  const options& o;
  time_limit& limit;
  std::string line;       // as the user gave it, or as the default chose it; escaped
  std::string by_default;  // the hint where the default chose it, else ""

  // One transfer; a failure is said here, once, with the line and how to name another.
  transfer_result run(transfer_kind kind, uint16_t first, uint16_t last, uint8_t* buf, progress_bar& bar);
};

// Where the EEPROM's old contents go: --backup FILE by the FILE rules, or a new file in the
// backups folder; nothing with --no-backup.
struct backup_plan {
  bool on = false;
  planned_file file;        // --backup FILE
  new_files_folder folder;  // otherwise
};

// What a command works on, settled before the line is opened: a FILE or backup refused leaves
// the board's line untouched (an open raises DTR and RTS, and may reset a board).
struct command_plan {
  planned_file out;    // read: where the bytes go (FILE not "-")
  cell_table want;     // write, verify: FILE's cells, read and checked whole
  backup_plan backup;  // write
};
// 0, or the status where FILE or the backup is refused, said here: 2 for a --backup FILE that
// the call's own words make unusable (FILE itself, a file already there), else 1.
int plan_command(const options& o, command_plan& p);

int do_read(const options& o, session& s, command_plan& p);
// `line`: the line's name as the backup's name gives it.
int do_write(const options& o, session& s, const std::string& line, command_plan& p);
int do_verify(const options& o, session& s, const command_plan& p);
int do_lines(const options& o);
int do_backups();
