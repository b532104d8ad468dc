// The backups' folder on Windows: the user's local application data.
#include <cstdlib>
#include <string>

#include "cli/backups.h"

std::string backups_folder() {
  const char* local = std::getenv("LOCALAPPDATA");
  return local && *local ? std::string(local) + "\\tms370\\backups" : "";
}
