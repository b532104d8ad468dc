// The passes where POSIX semantics matter: a folder read as a file, a removed current
// folder, a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "image/passes_fixture.h"

namespace {
TEST_F(passes, an_image_that_cannot_be_created_ends_the_program_on_row_11) {
  std::string gone = dir.file("gone");
  std::filesystem::create_directory(gone);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  con.type({'1'});
  try {
    reading();
    FAIL() << "the read pass returned";
  } catch (const program_end& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(con.row(10), "Reading...");
  EXPECT_EQ(con.row(11), "Error open temporary file.");
}

TEST_F(passes, an_image_that_cannot_be_stored_whole_is_an_error_and_the_old_one_stays) {
  write_file(image, pattern(57856, 3));
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {100, 100};
    setrlimit(RLIMIT_FSIZE, &rl);
    con.type({'1'});
    con.type_later('k');
    reading();
    bool ok = con.row(10) == "Reading... ERROR!" && con.row(11) == "Press any key to return main menu" &&
              con.row(12) == "tms370.bin: File too large";
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the screen did not show the failed save";
  EXPECT_EQ(read_file(image), pattern(57856, 3));
}

TEST_F(passes, an_image_that_cannot_be_read_sends_nothing) {
  std::filesystem::create_directory(image);
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(con.row(3), "Press any key to return main menu");
  EXPECT_EQ(con.row(4), "tms370.bin: Is a directory");
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}
}  // namespace
