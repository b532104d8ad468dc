// The receive trigger against a sysfs tree of the test's own: set to 1 while the line is held,
// and put back on close, on exit and on each signal that ends the program.
#include "ports/rx_trigger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ways_out/ways_out.h"
#include "support/temp_dir.h"

namespace {
// The pseudo-terminal supplies a real device number, while the attribute is an ordinary file under
// the temporary root, so no setting of the host is touched.
struct rx_trigger_tree : ::testing::Test {
  temp_dir dir;
  int master = -1, dev = -1;
  std::string attr;
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    dev = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(dev, 0);
    struct stat st;
    ASSERT_EQ(fstat(dev, &st), 0);
    std::string folder = dir.file("dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    std::filesystem::create_directories(folder);
    attr = folder + "/rx_trig_bytes";
    // The start value differs from the 1 expected while held, so both the change and the return
    // show.
    write_file(attr, {'8', '\n'});
  }
  void TearDown() override {
    ::close(dev);
    ::close(master);
  }
  char value() { return static_cast<char>(read_file(attr).at(0)); }
};

TEST_F(rx_trigger_tree, is_1_while_held_and_back_after) {
  rx_trigger_take(dev, dir.path().c_str());
  EXPECT_EQ(value(), '1');
  rx_trigger_restore();
  EXPECT_EQ(value(), '8');
}

TEST_F(rx_trigger_tree, comes_back_on_exit_and_on_each_signal_that_ends_the_program) {
  // 0 stands for no signal: that round leaves through std::exit.
  for (int sig : {0, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR2, SIGALRM}) {
    // Each round starts from 8 again, so a value left at 1 by one round cannot fail the next.
    write_file(attr, {'8', '\n'});
    pid_t pid = fork();
    if (pid == 0) {
      guard_ways_out();
      rx_trigger_take(dev, dir.path().c_str());
      if (sig) raise(sig);
      // Also reached if the raised signal does not end the child; WIFSIGNALED is then false and
      // the parent's check fails.
      std::exit(0);
    }
    int st = 0;
    // The value is read only after the child has ended, when its way out has run.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (sig) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
    }
    EXPECT_EQ(value(), '8') << "signal " << sig;
  }
}
}  // namespace
