// The image file where POSIX semantics matter: links, modes, a folder read as a file, a
// removed current folder, a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "passes/image_fixture.h"
#include "support/posix_setups.h"
#include "support/one_shot_save.h"

namespace {
TEST_F(image_test, a_save_keeps_the_mode_of_the_file_and_writes_through_a_link) {
  std::filesystem::create_directory(dir.file("keep"));
  write_file(dir.file("keep/real.bin"), pattern(10));
  ASSERT_EQ(chmod(dir.file("keep/real.bin").c_str(), 0640), 0);
  ASSERT_EQ(symlink("keep/real.bin", dir.file("tms370.bin").c_str()), 0);
  auto img = pattern(512, 1);
  ASSERT_FALSE(save_image(img.data(), 512));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("tms370.bin")));
  EXPECT_EQ(read_file(dir.file("keep/real.bin")), img);
  struct stat st;
  ASSERT_EQ(stat(dir.file("keep/real.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}


TEST_F(image_test, a_save_that_fails_part_way_leaves_the_old_image_byte_for_byte) {
  auto old = pattern(57856, 5);
  write_file(dir.file("tms370.bin"), old);
  // A file size limit in a child process stops the write part-way, for root as well.
  int st = under_file_limit(4096, [] {
    auto img = pattern(57856, 6);
    fault why = save_image(img.data(), 57856);
    return why && why.err == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(st, 0) << "the save did not report the failed write";
  EXPECT_EQ(read_file(dir.file("tms370.bin")), old);
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}
TEST_F(image_test, a_file_that_cannot_be_read_is_a_failure_not_an_empty_image) {
  std::filesystem::create_directory(dir.file("tms370.bin"));  // no image opens as a folder
  fault why;
  image_buf buf = load_image(why);
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(why.cause, fault_cause::not_opened);
  ASSERT_TRUE(why);
  EXPECT_EQ(why.err, EISDIR);
  EXPECT_EQ(why.message(), "tms370.bin: Is a directory");
}
}  // namespace
