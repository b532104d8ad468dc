// tms370-target's files: its memory file, the link to its pseudo-terminal, a trace to replay.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "files/file_rules.h"
#include "sim/loader.h"
#include "target/options.h"
#include "target/replay.h"

// Settles the memory file at start and fills the loader's memory from it; a refusal ends the
// program.
void load_memory(loader& l, const std::string& path, planned_file& out);
// The memory into its file by the FILE rules; a failure is said (false) and the target goes on.
// `given_up`, asked while a FIFO takes no bytes, gives the save up.
bool save_memory(const loader& l, planned_file& out, bool (*given_up)() = nullptr);

// The link a target made, remembered: the folder that holds it (kept open), its name there, its
// text and inode, and the lock that says it is live.
struct kept_link {
  std::string name, leaf, text;
  int folder = -1, lock = -1;
  bool made_lock = false;  // the lock file is this target's own making
  dev_t dev = 0;
  ino_t ino = 0;
};
// Makes `link` a symbolic link to `to`; ends the program where something else stands there, a
// running target holds it, or its lock's name is someone else's file.
void make_link(const std::string& link, const std::string& to, kept_link& k);
// Removes the link through the kept folder, only while it is still the link made; otherwise
// leaves it and says so.
void remove_link(kept_link& k);

// --replay's TRACE, read whole by the FILE rules and strictly; the run to answer as, picked by
// --run where it holds several. What is wrong ends the program (status 1; 2 for a missing --run).
const trace_run& load_replay(const options& o, std::vector<trace_run>& runs);
