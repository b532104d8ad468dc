// Standard input, output and error that the program was started without (`<&-`, `>&-`,
// `2>&-`): their numbers are taken by /dev/null at once, so that no device or file opened later
// lends them its descriptor (the line would become standard output). Writing to one that was
// closed is still an error: the caller asks.
#pragma once

void hold_std_streams();
// Whether descriptor 0, 1 or 2 was closed when the program started.
bool std_stream_was_closed(int fd);
