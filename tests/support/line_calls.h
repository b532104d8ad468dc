// What a program did on its line, from an strace log of openat, read, poll and ppoll: how many
// reads of the line's descriptor, and how many polls on it that could sleep (a time-out other
// than zero).
#pragma once
#include <regex>
#include <sstream>
#include <string>

struct line_calls {
  bool found = false;  // the line's open was in the log
  int reads = 0, sleeps = 0;
};

inline line_calls count_line_calls(const std::string& log, const std::string& line) {
  line_calls c;
  std::smatch opened;
  if (!std::regex_search(log, opened, std::regex("openat\\(AT_FDCWD, \"" + line + "\", [^)]*\\) = ([0-9]+)"))) return c;
  c.found = true;
  const std::string fd = opened[1];
  const std::regex no_time_out("\\], [0-9]+, 0\\) =|tv_sec=0, tv_nsec=0\\}");
  std::istringstream in(log);
  for (std::string row; std::getline(in, row);) {
    if (row.find(" read(" + fd + ",") != std::string::npos) ++c.reads;
    bool on_line = row.find("poll(") != std::string::npos && row.find("{fd=" + fd + ",") != std::string::npos;
    if (on_line && !std::regex_search(row, no_time_out)) ++c.sleeps;
  }
  return c;
}
