// Set-ups that several POSIX tests share: a current folder gone from under the test, and a
// child process under a file size limit.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

// Makes a folder in `dir` the current one and removes it: creating a file there now fails,
// for root too.
inline void lose_current_folder(const temp_dir& dir) {
  std::string gone = dir.file("gone");
  std::filesystem::create_directory(gone);
  if (chdir(gone.c_str()) != 0) throw std::runtime_error("chdir " + gone);
  std::filesystem::remove(gone);
}

// Runs `body` in a child process whose files may grow to `bytes` at most, with SIGXFSZ ignored
// as the programs ignore it; the child's exit status (body's result), -1 when it was killed.
inline int under_file_limit(rlim_t bytes, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(body());
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}
