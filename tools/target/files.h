// tms370-target's files: its memory file and the link to its pseudo-terminal.
#pragma once
#include <string>

#include "image/file_rules.h"
#include "sim/loader.h"

// Settles the memory file at start and fills the loader's memory from it; a refusal ends the
// program.
void load_memory(loader& l, const std::string& path, save_target& out);
// The memory into its file by the FILE rules; a failure is said and the target goes on.
void save_memory(const loader& l, save_target& out);
// Makes `link` a symbolic link to `to`; ends the program where something else stands there.
void make_link(const std::string& link, const std::string& to);
