// tms370-target as a child process on a new pseudo-terminal, reachable through a link: for
// the tests and the benchmark, which drive the real programs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class target_proc {
 public:
  // Starts `program` (a tms370-target) with `args`; its line is linked at `link`. Throws when
  // it does not come up.
  target_proc(const std::string& program, const std::string& link, const std::vector<std::string>& args);
  ~target_proc();
  target_proc(const target_proc&) = delete;
  target_proc& operator=(const target_proc&) = delete;
  // Ends it with SIGTERM (it saves its memory file) and returns its exit status.
  int stop();
  void kill_now();  // SIGKILL: the line disappears as an unplugged adapter does
  pid_t pid() const { return pid_; }
  const std::string& link() const { return link_; }

 private:
  pid_t pid_ = -1;
  std::string link_;
};
