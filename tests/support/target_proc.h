// tms370-target as a child process on a new pseudo-terminal, reachable through a link.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class target_proc {
 public:
  // Starts the target with `args`; its line is linked at `link`.
  target_proc(const std::string& link, const std::vector<std::string>& args);
  ~target_proc();
  target_proc(const target_proc&) = delete;
  target_proc& operator=(const target_proc&) = delete;
  // Ends it with SIGTERM (it saves its memory file) and returns its exit status.
  int stop();
  void kill_now();  // SIGKILL: the line disappears as an unplugged adapter does
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};
