// tms370-target's files: its memory file, the link to its pseudo-terminal, a trace to replay.
#pragma once
#include <string>
#include <vector>

#include "image/file_rules.h"
#include "sim/loader.h"
#include "target/options.h"
#include "target/replay.h"

// Settles the memory file at start and fills the loader's memory from it; a refusal ends the
// program.
void load_memory(loader& l, const std::string& path, save_target& out);
// The memory into its file by the FILE rules; a failure is said and the target goes on.
void save_memory(const loader& l, save_target& out);
// Makes `link` a symbolic link to `to`; ends the program where something else stands there.
void make_link(const std::string& link, const std::string& to);

// --replay's TRACE, read whole by the FILE rules and strictly; the run to answer as, picked by
// --run where it holds several. What is wrong ends the program (status 1; 2 for a missing --run).
const trace_run& load_replay(const options& o, std::vector<trace_run>& runs);
