// The image file in a real temporary folder: sizes, binary bytes, the safe replace, and the
// open-failure path.
#include "passes/image.h"

#include <gtest/gtest.h>


#include "support/fake_console.h"
#include "support/temp_dir.h"
#include "passes/image_fixture.h"
#include "support/one_shot_save.h"

namespace {
class load_sizes : public image_test, public ::testing::WithParamInterface<size_t> {};

TEST_P(load_sizes, yield_the_first_512_bytes_and_zeros_behind_a_short_file) {
  size_t n = GetParam();
  auto bytes = pattern(n, 3);
  write_file(dir.file("tms370.bin"), bytes);
  fault why;
  image_buf buf = load_image(why);
  ASSERT_EQ(buf.size(), 512u);
  EXPECT_FALSE(why);
  // With n = 300, indexes 0 to 299 come from the file and 300 to 511 must be zero. With n = 513
  // the last byte is ignored. An empty file still opens, so it gives 512 zeros and no fault.
  for (size_t k = 0; k < 512; ++k) ASSERT_EQ(buf[k], k < n ? bytes[k] : 0) << "index " << k;
  EXPECT_EQ(con.row(2), "");  // no message
}

INSTANTIATE_TEST_SUITE_P(sizes, load_sizes, ::testing::Values(0, 1, 300, 511, 512, 513, 57856, 70000));

TEST_F(image_test, bytes_that_text_mode_would_touch_survive_a_save_and_a_load) {
  std::vector<unsigned char> img(512);
  // Windows text mode would expand 0x0A and stop reading at 0x1A. Indexing the literal, rather
  // than treating it as a string, lets the 0x00 and the 0xFF behind it through.
  for (size_t k = 0; k < img.size(); ++k) img[k] = "\x0a\x0d\x1a\x00\xff"[k % 5];
  ASSERT_FALSE(save_image(img.data(), 512));
  EXPECT_EQ(read_file(dir.file("tms370.bin")), img);
  fault why;
  image_buf buf = load_image(why);
  ASSERT_EQ(buf.size(), 512u);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), buf.begin()));
}

TEST_F(image_test, a_save_replaces_a_longer_file_whole_and_leaves_nothing_else) {
  write_file(dir.file("tms370.bin"), pattern(57856));
  // Writing over the old file without cutting it would leave 57344 old bytes behind these 512.
  auto img = pattern(512, 9);
  ASSERT_FALSE(save_image(img.data(), 512));
  EXPECT_EQ(read_file(dir.file("tms370.bin")), img);
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}

}  // namespace
