// The terminal this program runs in, whatever name reaches it: never a line, never a FILE.
#pragma once

// Whether `fd` is the controlling terminal of this program's session, or the terminal behind
// one of its standard streams (POSIX).
bool own_terminal(int fd);
