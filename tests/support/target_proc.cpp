// Starting and stopping tms370-target for the tests.
#include "support/target_proc.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

// Runs the target program as a child process and waits up to 3 s (300 checks, 10 ms apart) for its
// link to appear before the test goes on. A pid_ above 0 means a child still to be reaped; stop()
// and kill_now() set it to -1, so that the destructor then signals nothing.
target_proc::target_proc(const std::string& link, const std::vector<std::string>& args) {
  std::vector<std::string> all = {TMS370_TARGET_BIN, "--link", link};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 300 && !file_exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!file_exists(link)) throw std::runtime_error("tms370-target did not start");
}

target_proc::~target_proc() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Gives the raw wait status, to be read with WIFEXITED and the like, or -1 when no child is left
// to stop.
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
