// tms370-target's serving loop: bytes from the host into the loader, its answers back, paced
// like a 9600-baud line where asked; the memory file saved when the line has been quiet.
#pragma once
#include "files/file_rules.h"
#include "sim/loader.h"
#include "target/options.h"

// SIGINT and SIGTERM end the loop (the memory is saved), SIGUSR1 mutes the loader, SIGUSR2
// resets it; a host that has gone is no reason to stop.
void catch_target_signals();
// Serves `fd` until SIGINT or SIGTERM; `log`, when not negative, gets every byte received.
// `replay`, where given, answers in place of the loader. Every wait ends on SIGINT or SIGTERM.
// False when the last save of the memory file failed or was given up (a FIFO that stopped
// reading: given up on a further signal or after two seconds).
class replayer;
bool serve(const options& o, loader& l, int fd, int& log, planned_file* mem_out, replayer* replay = nullptr);
