// The one way a trace is started: by place, then by identity, then opened for appending.
#include "trace/open_trace.h"

#include <unistd.h>

#include "files/file_rules.h"
#include "trace/trace.h"

trace_start_result open_trace(const std::string& trace, const std::string& image, const std::string& program,
                              const std::string& line, fault& why) {
  std::string name = trace == "-" ? "/dev/stdout" : trace;
  if (same_place(name, image)) return trace_start_result::mixes;
  int fd = -1;
  if ((why = open_append(name, fd))) {
    if (trace == "-") why.name = "standard output";
    return trace_start_result::not_opened;
  }
  if (names_open_file(image, fd)) {
    ::close(fd);
    return trace_start_result::mixes;
  }
  trace_start(fd, trace, program, line);
  return trace_start_result::started;
}
