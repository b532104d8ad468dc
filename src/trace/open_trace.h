// Starting a trace, for tms370 and tms370-cli alike: the trace FILE is never the image FILE,
// which is found out before anything is made at the trace's name.
#pragma once
#include <string>

#include "common/fault.h"

enum class trace_start_result {
  started,
  mixes,       // the trace FILE is the image FILE (or its stream): nothing was made or written
  not_opened,  // `why` says why
};

// `trace`: the trace FILE ("-": standard output); `image`: the image FILE's name as the program
// reaches it ("/dev/stdin" or "/dev/stdout" for a stream). Looked at by place before the open
// (the same file, or the same name in the same folder where there is none yet) and by identity
// after it (the same device and inode, by whatever name); then the trace watches the line, its
// header naming `program` and `line`.
trace_start_result open_trace(const std::string& trace, const std::string& image, const std::string& program,
                              const std::string& line, fault& why);
