// The standard streams on DOS: the command interpreter always opens handles 0, 1 and 2 (it has
// no way to start a program without them), so there is nothing to hold.
#include "ways_out/std_streams.h"

void hold_std_streams() {}
bool std_stream_was_closed(int) { return false; }
