// The backups' folder on POSIX: XDG's state folder for the user.
#include <cstdlib>
#include <string>

#include "cli/backups.h"

std::string backups_folder() {
  // XDG: a relative XDG_STATE_HOME is to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/tms370/backups";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/tms370/backups";
  return "";
}
