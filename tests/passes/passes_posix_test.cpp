// The passes where POSIX semantics matter: a folder read as a file, a removed current
// folder, a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/ends_program.h"
#include "support/posix_setups.h"
#include "passes/image.h"
#include "passes/open_failure.h"
#include "passes/passes_fixture.h"
#include "support/one_shot_save.h"

namespace {
TEST_F(passes, an_image_that_cannot_be_created_ends_the_program_on_row_11) {
  lose_current_folder(dir);
  con.type({'1'});
  EXPECT_EQ(end_status(reading), 1) << "the read pass returned";
  EXPECT_EQ(con.row(10), "Reading...");
  EXPECT_EQ(con.row(11), "Error open temporary file.");
}

TEST_F(passes, an_image_that_cannot_be_stored_whole_is_an_error_and_the_old_one_stays) {
  write_file(image, pattern(57856, 3));
  int st = under_file_limit(100, [&] {
    con.type({'1'});
    con.type_later('k');
    reading();
    bool ok = con.row(10) == "Reading... ERROR!" && con.row(11) == "Press any key to return main menu" &&
              con.row(12) == "tms370.bin: File too large";
    return ok ? 0 : 1;
  });
  EXPECT_EQ(st, 0) << "the screen did not show the failed save";
  EXPECT_EQ(read_file(image), pattern(57856, 3));
}

TEST_F(passes, a_save_where_no_file_can_be_created_takes_the_open_failure_path) {
  lose_current_folder(dir);
  auto img = pattern(512);
  EXPECT_EQ(end_status([&] { save_or_end(img.data(), 512); }), 1) << "save_or_end returned";
  EXPECT_EQ(con.row(2), "Error open temporary file.");
}

// A folder named tms370.bin does not open as an image: the open-failure path, as in a read.
TEST_F(passes, an_image_that_cannot_be_read_sends_nothing) {
  std::filesystem::create_directory(image);
  EXPECT_EQ(end_status(writing), 1) << "the write pass came back";
  EXPECT_EQ(con.row(2), "Error open temporary file.");
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
  con.type({'1'});
  EXPECT_EQ(end_status(reading), 1) << "the read pass came back";
  EXPECT_EQ(con.row(11), "Error open temporary file.");
}
// An image that opens but cannot be read (a link to /proc/self/mem, which fails at offset 0):
// the write pass shows " ERROR!" and the reason, and sends nothing, where a plain fread that
// failed would have left 512 zeros to write.
TEST_F(passes, an_image_that_fails_to_read_is_an_error_and_nothing_is_sent) {
  std::filesystem::create_symlink("/proc/self/mem", image);
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(con.row(3), "Press any key to return main menu");
  EXPECT_EQ(con.row(4), "tms370.bin: Input/output error");
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

// A heap that cannot supply the buffer: the pass ends with " ERROR!" and the reason, sends
// nothing, and the image file stays as it was.
TEST_F(passes, a_heap_that_runs_out_is_an_error_and_nothing_is_sent) {
  auto none = [](size_t) { return false; };
  heap_gives was = set_heap(none);
  write_file(image, pattern(512, 6));
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(con.row(4), "image buffer: Cannot allocate memory");
  con.type({'1'});
  con.type_later('k');
  reading();
  EXPECT_EQ(con.row(10), "Reading... ERROR!");
  EXPECT_EQ(con.row(12), "image buffer: Cannot allocate memory");
  set_heap(was);
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
  EXPECT_EQ(read_file(image), pattern(512, 6));
}
}  // namespace
