// A write-protected image and a folder that may not be written, as a user who is not root:
// the safe save honours the protection as opening the file for writing would, and a read pass
// finds it out before its first frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passes/image_fixture.h"
#include "passes/open_failure.h"
#include "passes/passes_fixture.h"
#include "support/ends_program.h"
#include "support/unprivileged.h"
#include "support/one_shot_save.h"

namespace {
// The test's folder, searchable by the unprivileged user, with a subfolder `w` of its own.
struct protected_image : passes {
  std::string own = dir.file("w");
  void SetUp() override {
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    std::filesystem::create_directory(own);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(own.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    }
  }
  // A read-only image, the user's own or root's.
  void protect(const std::string& file, bool users_own) {
    write_file(file, pattern(57856, 4));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    if (users_own && geteuid() == 0) {
      ASSERT_EQ(chown(file.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    }
  }
  // The read pass in `folder` as the unprivileged user: 0 when it took the open-failure path
  // before any frame, with the message on row 11.
  int read_pass_in(const std::string& folder) {
    return as_unprivileged([&] {
      if (chdir(folder.c_str()) != 0) return 10;
      con.type({'1'});
      con.type_later('k');
      int st = end_status(reading);
      if (st == -1) return 11;  // the pass came back: the image was taken as writable
      if (st != 1) return 12;
      if (con.row(10) != "Reading..." || con.row(11) != "Error open temporary file.") return 13;
      return rig.wire.sent_bytes().empty() ? 0 : 14;
    });
  }
};

TEST_F(protected_image, a_read_only_image_is_refused_before_the_first_frame_and_kept) {
  // The user's own read-only image in their own folder, and someone else's in a folder the
  // user may write.
  for (bool users_own : {true, false}) {
    std::string file = own + "/tms370.bin";
    protect(file, users_own);
    EXPECT_EQ(read_pass_in(own), 0) << (users_own ? "the user's own" : "someone else's") << " image";
    EXPECT_EQ(read_file(file), pattern(57856, 4));
    EXPECT_EQ(folder(own), std::vector<std::string>{"tms370.bin"}) << "a temporary file was left";
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

TEST_F(protected_image, a_folder_that_may_not_be_written_is_refused_before_the_first_frame) {
  std::string locked = dir.file("locked");
  std::filesystem::create_directory(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  EXPECT_EQ(read_pass_in(locked), 0);
  EXPECT_TRUE(folder(locked).empty());
}

TEST_F(protected_image, a_save_over_a_read_only_image_takes_the_open_failure_path) {
  // The check at the end of the pass, on its own: the protection may come during a transfer.
  std::string file = own + "/tms370.bin";
  protect(file, true);
  int st = as_unprivileged([&] {
    if (chdir(own.c_str()) != 0) return 10;
    auto img = pattern(512, 9);
    int end = end_status([&] { save_or_end(img.data(), 512); });
    if (end == -1) return 11;
    return end == 1 && con.row(2) == "Error open temporary file." ? 0 : 12;
  });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(read_file(file), pattern(57856, 4));
  EXPECT_EQ(folder(own), std::vector<std::string>{"tms370.bin"});
}

TEST_F(protected_image, root_replaces_a_read_only_image_as_an_open_would_let_it) {
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  std::string file = own + "/tms370.bin";
  protect(file, false);
  ASSERT_EQ(chdir(own.c_str()), 0);
  auto img = pattern(512, 9);
  EXPECT_FALSE(save_image(img.data(), 512));
  EXPECT_EQ(read_file(file), img);
}
}  // namespace

namespace {
// Root's menu in a shared folder where another user has left tms370.bin as a link to a file of
// root's choosing: neither pass follows it.
TEST_F(protected_image, another_users_link_in_a_shared_folder_takes_the_open_failure_path_in_both_passes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and another user";
  std::string shared = dir.file("shared"), roots = dir.file("roots");
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(roots);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_file(roots + "/kept.bin", pattern(512, 3));
  for (const std::string& to : {roots + "/made.bin", roots + "/kept.bin"}) {
    ASSERT_EQ(as_unprivileged([&] { return symlink(to.c_str(), (shared + "/tms370.bin").c_str()) == 0 ? 0 : 1; }), 0);
    ASSERT_EQ(chdir(shared.c_str()), 0);
    con.type({'1'});
    EXPECT_EQ(end_status(reading), 1) << to;
    EXPECT_EQ(con.row(11), "Error open temporary file.");
    EXPECT_EQ(end_status(writing), 1) << to;
    EXPECT_TRUE(rig.wire.sent_bytes().empty()) << "nothing sent";
    EXPECT_EQ(folder(roots), std::vector<std::string>{"kept.bin"}) << "nothing created where the link points";
    EXPECT_EQ(read_file(roots + "/kept.bin"), pattern(512, 3));
    ASSERT_EQ(unlink((shared + "/tms370.bin").c_str()), 0);
  }
}
}  // namespace
