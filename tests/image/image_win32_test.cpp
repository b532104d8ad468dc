// The image file on Windows: a read-only attribute on tms370.bin refuses the save, as opening
// the file for writing would, and a read pass finds it out before its first frame.
#include <windows.h>

#include "image/image_fixture.h"
#include "image/passes_fixture.h"

namespace {
TEST_F(image_test, a_read_only_image_takes_the_open_failure_path_and_stays) {
  write_file(dir.file("tms370.bin"), pattern(57856, 4));
  ASSERT_TRUE(SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_READONLY));
  auto img = pattern(512, 9);
  try {
    save_image(img.data(), 512);
    ADD_FAILURE() << "save_image returned";
  } catch (const program_end& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(con.row(2), "Error open temporary file.");
  SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(dir.file("tms370.bin")), pattern(57856, 4));
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}

TEST_F(passes, a_read_only_image_ends_the_read_before_the_first_frame) {
  write_file(image, pattern(100, 4));
  ASSERT_TRUE(SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_READONLY));
  con.type({'1'});
  try {
    reading();
    ADD_FAILURE() << "the read pass returned";
  } catch (const program_end& e) {
    EXPECT_EQ(e.status, 1);
  }
  SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(con.row(11), "Error open temporary file.");
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
  EXPECT_EQ(read_file(image), pattern(100, 4));
}
}  // namespace
