// Every way out runs the undo steps: each signal whose default ends the process without a core,
// and exit; the program then ends as that signal would have ended it. A signal ignored at start
// stays ignored, and a file size limit becomes a write error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ways_out/last_words.h"
#include "ways_out/ways_out.h"
#include "support/temp_dir.h"

namespace {
int report_fd = -1;
void undo_step() {
  ssize_t w = ::write(report_fd, "u", 1);
  (void)w;
}

// A child that registers the step, says it is ready, then waits to be ended by `sig` (0: exits).
struct guarded_child {
  pid_t pid = -1;
  int from = -1;
  explicit guarded_child(int sig, bool ignore_first = false) {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      ::close(p[0]);
      report_fd = p[1];
      if (ignore_first) signal(sig, SIG_IGN);
      guard_ways_out();
      add_last_word(last_word_slot::spare, undo_step);
      if (::write(p[1], "r", 1) != 1) _exit(90);
      if (!sig) std::exit(4);
      for (int i = 0; i < 200; ++i) usleep(10000);
      _exit(5);
    }
    ::close(p[1]);
    from = p[0];
  }
  std::string said() {
    std::string s;
    char c;
    while (::read(from, &c, 1) == 1) s += c;
    return s;
  }
  ~guarded_child() { ::close(from); }
};

TEST(ways_out, each_signal_that_ends_the_process_runs_the_undo_steps_and_ends_it_so) {
  std::vector<int> sigs = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX};
  for (int sig : sigs) {
    guarded_child child(sig);
    char c = 0;
    ASSERT_EQ(::read(child.from, &c, 1), 1);
    kill(child.pid, sig);
    EXPECT_EQ(child.said(), "u") << "signal " << sig;
    int st = 0;
    ASSERT_EQ(waitpid(child.pid, &st, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(st)) << "signal " << sig;
    EXPECT_EQ(WTERMSIG(st), sig);
  }
}

TEST(ways_out, exit_runs_them_and_a_signal_ignored_at_start_stays_ignored) {
  {
    guarded_child child(0);
    EXPECT_EQ(child.said(), "ru");
    int st = 0;
    ASSERT_EQ(waitpid(child.pid, &st, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 4);
  }
  guarded_child child(SIGHUP, true);  // as under nohup
  char c = 0;
  ASSERT_EQ(::read(child.from, &c, 1), 1);
  kill(child.pid, SIGHUP);
  usleep(100000);
  kill(child.pid, SIGTERM);
  int st = 0;
  ASSERT_EQ(waitpid(child.pid, &st, 0), child.pid);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGTERM) << "SIGHUP should have been ignored";
}

// The names the trace's last row gives a signal: the realtime ones counted from SIGRTMIN, as a
// shell's `kill -l` names them.
TEST(ways_out, each_signal_has_its_name) {
  struct row {
    int sig;
    std::string name;
  } rows[] = {{SIGHUP, "SIGHUP"},         {SIGTERM, "SIGTERM"},
              {SIGIO, "SIGIO"},           {SIGRTMIN, "SIGRTMIN+0"},
              {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
              {SIGRTMAX + 1, "signal " + std::to_string(SIGRTMAX + 1)}};
  for (const row& r : rows) {
    char buf[32];
    size_t n = signal_name(r.sig, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), r.name) << r.sig;
  }
}

TEST(ways_out, a_file_size_limit_is_a_write_error_not_the_end) {
  temp_dir dir;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    guard_ways_out();
    struct rlimit rl {0, 0};
    setrlimit(RLIMIT_FSIZE, &rl);
    int fd = ::open("big", O_WRONLY | O_CREAT, 0600);
    _exit(::write(fd, "x", 1) < 0 && errno == EFBIG ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "killed by " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}
}  // namespace
