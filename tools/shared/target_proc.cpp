// Starting and stopping tms370-target. Its "serving" line goes nowhere; its errors still show.
#include "shared/target_proc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

target_proc::target_proc(const std::string& program, const std::string& link, const std::vector<std::string>& args)
    : link_(link) {
  std::vector<std::string> all = {program, "--link", link};
  all.insert(all.end(), args.begin(), args.end());
  // A link left by a target ended with SIGKILL points at a pseudo-terminal that may be another
  // program's by now: gone before this target starts, so that the wait below sees its own.
  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork: cannot start tms370-target");
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 300 && access(link.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (access(link.c_str(), F_OK) != 0) {
    kill_now();
    throw std::runtime_error("tms370-target did not start");
  }
}

target_proc::~target_proc() { kill_now(); }

int target_proc::stop() {
  int st = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  return st;
}

void target_proc::kill_now() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}
