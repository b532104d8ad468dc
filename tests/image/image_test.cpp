// The image file in a real temporary folder: sizes, binary bytes, the safe replace, and the
// open-failure path.
#include "image/image.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fake_console.h"
#include "support/temp_dir.h"

namespace {
std::vector<unsigned char> pattern(size_t n, unsigned seed = 0) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
  return v;
}

std::vector<std::string> folder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct image_test : ::testing::Test {
  temp_dir dir;
  fake_console con;
  void SetUp() override { set_console(&con); }
  void TearDown() override { set_console(nullptr); }
};

class load_sizes : public image_test, public ::testing::WithParamInterface<size_t> {};

TEST_P(load_sizes, yield_the_first_512_bytes_and_zeros_behind_a_short_file) {
  size_t n = GetParam();
  auto bytes = pattern(n, 3);
  write_file(dir.file("tms370.bin"), bytes);
  fault why;
  image_buf buf = load_image(why);
  ASSERT_TRUE(buf);
  EXPECT_FALSE(why);
  for (size_t k = 0; k < 512; ++k) ASSERT_EQ(buf[k], k < n ? bytes[k] : 0) << "index " << k;
  EXPECT_EQ(con.row(2), "");  // no message
}

INSTANTIATE_TEST_SUITE_P(sizes, load_sizes, ::testing::Values(0, 1, 300, 511, 512, 513, 57856, 70000));

TEST_F(image_test, bytes_that_text_mode_would_touch_survive_a_save_and_a_load) {
  std::vector<unsigned char> img(512);
  for (size_t k = 0; k < img.size(); ++k) img[k] = "\x0a\x0d\x1a\x00\xff"[k % 5];
  ASSERT_FALSE(save_image(img.data(), 512));
  EXPECT_EQ(read_file(dir.file("tms370.bin")), img);
  fault why;
  image_buf buf = load_image(why);
  ASSERT_TRUE(buf);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), buf.get()));
}

TEST_F(image_test, a_save_replaces_a_longer_file_whole_and_leaves_nothing_else) {
  write_file(dir.file("tms370.bin"), pattern(57856));
  auto img = pattern(512, 9);
  ASSERT_FALSE(save_image(img.data(), 512));
  EXPECT_EQ(read_file(dir.file("tms370.bin")), img);
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}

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

TEST_F(image_test, no_file_to_load_prints_the_message_and_ends_with_status_1) {
  con.put("\nSelect number:");  // where the write pass leaves the cursor
  fault why;
  try {
    load_image(why);
    FAIL() << "load_image returned";
  } catch (const program_end& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(con.row(2), "Select number:");
  EXPECT_EQ(con.row(3), "Error open temporary file.");
  EXPECT_EQ(con.cursor_row(), 4);
}

TEST_F(image_test, a_file_that_cannot_be_read_is_a_failure_not_an_empty_image) {
  std::filesystem::create_directory(dir.file("tms370.bin"));  // opens, but reading fails
  fault why;
  image_buf buf = load_image(why);
  EXPECT_FALSE(buf);
  ASSERT_TRUE(why);
  EXPECT_EQ(why.err, EISDIR);
  EXPECT_EQ(why.message(), "tms370.bin: Is a directory");
}

TEST_F(image_test, a_save_where_no_file_can_be_created_takes_the_open_failure_path) {
  // The current folder removed from under us: creating fails, for root too.
  std::string gone = dir.file("gone");
  std::filesystem::create_directory(gone);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  auto img = pattern(512);
  try {
    save_image(img.data(), 512);
    FAIL() << "save_image returned";
  } catch (const program_end& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(con.row(2), "Error open temporary file.");
}

TEST_F(image_test, a_save_that_fails_part_way_leaves_the_old_image_byte_for_byte) {
  auto old = pattern(57856, 5);
  write_file(dir.file("tms370.bin"), old);
  // A file size limit in a child process stops the write part-way, for root as well.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &rl);
    auto img = pattern(57856, 6);
    fault why = save_image(img.data(), 57856);
    _exit(why && why.err == EFBIG ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the save did not report the failed write";
  EXPECT_EQ(read_file(dir.file("tms370.bin")), old);
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}
}  // namespace
