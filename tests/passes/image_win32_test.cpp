// The image file on Windows: a read-only attribute on tms370.bin refuses the save, as opening
// the file for writing would, and a read pass finds it out before its first frame.
#include <windows.h>

#include "passes/image_fixture.h"
#include "passes/open_failure.h"
#include "support/ends_program.h"
#include "passes/passes_fixture.h"
#include "support/one_shot_save.h"

namespace {
TEST_F(image_test, a_read_only_image_takes_the_open_failure_path_and_stays) {
  write_file(dir.file("tms370.bin"), pattern(57856, 4));
  ASSERT_TRUE(SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_READONLY));
  auto img = pattern(512, 9);
  EXPECT_EQ(end_status([&] { save_or_end(img.data(), 512); }), 1) << "save_or_end returned";
  EXPECT_EQ(con.row(2), "Error open temporary file.");
  SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(dir.file("tms370.bin")), pattern(57856, 4));
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"tms370.bin"});
}

TEST_F(passes, a_read_only_image_ends_the_read_before_the_first_frame) {
  write_file(image, pattern(100, 4));
  ASSERT_TRUE(SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_READONLY));
  con.type({'1'});
  EXPECT_EQ(end_status(reading), 1) << "the read pass returned";
  SetFileAttributesA("tms370.bin", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(con.row(11), "Error open temporary file.");
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
  EXPECT_EQ(read_file(image), pattern(100, 4));
}
// The FILE rules as Windows names things: NUL is written into, a directory refused, a file with
// a second hard link written in place, a replaced file keeps its attributes.
TEST_F(image_test, windows_files_take_the_way_of_their_kind) {
  planned_file nul;
  ASSERT_FALSE(plan_save("NUL", nul));
  EXPECT_EQ(nul.way, save_way::stream);
  EXPECT_FALSE(save_file(nul, pattern(512).data(), 512));

  CreateDirectoryA("d", nullptr);
  planned_file d;
  fault f = plan_save("d", d);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.err, EISDIR);

  write_file(dir.file("a.bin"), pattern(1000, 1));
  ASSERT_TRUE(CreateHardLinkA("b.bin", "a.bin", nullptr));
  planned_file a;
  ASSERT_FALSE(plan_save("a.bin", a));
  EXPECT_EQ(a.way, save_way::in_place);
  ASSERT_FALSE(save_file(a, pattern(512, 2).data(), 512));
  EXPECT_EQ(read_file(dir.file("b.bin")), pattern(512, 2));

  write_file(dir.file("h.bin"), pattern(100, 3));
  ASSERT_TRUE(SetFileAttributesA("h.bin", FILE_ATTRIBUTE_HIDDEN));
  planned_file h;
  ASSERT_FALSE(plan_save("h.bin", h));
  EXPECT_EQ(h.way, save_way::replace);
  ASSERT_FALSE(save_file(h, pattern(512, 4).data(), 512));
  EXPECT_EQ(read_file(dir.file("h.bin")), pattern(512, 4));
  EXPECT_TRUE(GetFileAttributesA("h.bin") & FILE_ATTRIBUTE_HIDDEN) << "the attributes were not kept";
  EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"a.bin", "b.bin", "d", "h.bin"})) << "a temporary file was left";
}

// The file the plan opened is the one the save works on: a name replaced by another file during
// the transfer is refused with the bytes kept aside; a file saved again and again lands each time.
TEST_F(image_test, a_name_that_changed_since_the_plan_is_refused_and_a_kept_file_saves_again) {
  write_file(dir.file("race.bin"), pattern(100, 1));
  write_file(dir.file("other.bin"), pattern(100, 2));
  planned_file t;
  ASSERT_FALSE(plan_save("race.bin", t));
  save_hooks hooks;
  // The kept file holds its name against a replace; it may still be renamed away.
  hooks.temp_made = [] {
    ASSERT_TRUE(MoveFileA("race.bin", "gone.bin"));
    ASSERT_TRUE(MoveFileA("other.bin", "race.bin"));
  };
  fault f = save_file(t, pattern(512, 3).data(), 512, hooks);
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("race.bin: changed while the transfer ran; the bytes are kept in "), std::string::npos)
      << f.message();
  EXPECT_EQ(read_file(dir.file("race.bin")), pattern(100, 2));
  EXPECT_EQ(read_file(dir.file("gone.bin")), pattern(100, 1));
  std::string kept = f.message().substr(f.message().rfind(' ') + 1);
  EXPECT_EQ(read_file(kept), pattern(512, 3));
  DeleteFileA(kept.c_str());

  planned_file m;
  ASSERT_FALSE(plan_save("mem.bin", m));
  for (uint8_t seed : {4, 5, 6}) {
    ASSERT_FALSE(save_file(m, pattern(512, seed).data(), 512)) << int(seed);
    EXPECT_EQ(read_file(dir.file("mem.bin")), pattern(512, seed));
  }
}
}  // namespace
