// The EEPROM's old contents, kept before a write changes them: where they go, what they are
// named, and the list of those kept.
#pragma once
#include <ctime>
#include <string>
#include <vector>

// The folder of backups: $XDG_STATE_HOME/tms370/backups, else ~/.local/state/tms370/backups;
// Windows %LOCALAPPDATA%\tms370\backups. "" where the environment names no home.
std::string backups_folder();

// A backup's name without its ending, by the local time and the line:
// "20261226-031502-ttyUSB0". The line's last name part, with anything but letters, digits, '.'
// and '_' made '_', so that the name stays one plain name whatever the line is called.
std::string backup_stem(std::time_t when, const std::string& line);

struct backup_entry {
  std::string when;  // "2026-12-26 03:15:02"
  std::string line;  // "ttyUSB0"
  std::string path;
};
// The backups among `names` (the files of `folder`), newest first; names of any other shape are
// passed over.
std::vector<backup_entry> list_backups(const std::string& folder, const std::vector<std::string>& names);
// Whether `name` has a backup's shape.
bool backup_name(const std::string& name);
