// tms370 in a pseudo-terminal of its own, driven by writing keys and reading its screen, as an
// operator at a terminal would: for the benchmarks, here and in the virtual machine.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>

struct pty_host {
  using clock = std::chrono::steady_clock;
  // Starts `program` (tms370) in `dir` on the line `line` and waits for its main menu.
  pty_host(const std::string& program, const std::string& dir, const std::string& line, const std::string& trace = "");
  ~pty_host();
  pty_host(const pty_host&) = delete;
  pty_host& operator=(const pty_host&) = delete;

  void keys(const std::string& k);
  // Waits for `text` to appear on the screen after what was seen so far; throws after `most`.
  // It sleeps until the screen changes, so that it never wakes the machine on its own: in a
  // virtual machine a poll every millisecond would change the figures it takes.
  void wait_for(const std::string& text, clock::duration most);
  double cpu() const;  // CPU seconds (user and system) the program has used so far

  pid_t pid = -1;
  int master = -1;
  std::string screen;

 private:
  void end();  // the program killed and waited for, its terminal closed
};
