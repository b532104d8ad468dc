// The real program in a real terminal on the paced simulated line: read, edit, write, read
// again; ESC during a transfer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "support/menu_driver.h"
#include "support/screens.h"
#include "support/scripts.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/unprivileged.h"

namespace {
using namespace std::chrono_literals;
const std::string program = TMS370_BIN;

TEST(passes_e2e, read_edit_write_and_read_again_on_the_simulated_target) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  // The "hex editor" overwrites the first 16 bytes of the image.
  put_script(dir, "hiew.exe",
             "cp \"$1\" before-edit\n"
             "{ printf 'EDITED\\001\\002\\003\\n\\r\\032\\377\\000\\177\\200'; tail -c +17 \"$1\"; } > edited && mv edited \"$1\"\n"
             "touch edit-done\n");
  tmux_session t(dir.path(), "PATH=" + dir.path() + ":$PATH TMS370_LINE=sim " + program + "; echo $? > status");
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  EXPECT_EQ(t.screen()[10], "Press any key to return main menu");
  EXPECT_EQ(t.cursor(), read_done_cursor);
  auto first = read_file(dir.file("tms370.bin"));
  ASSERT_EQ(first.size(), 512u);
  std::string tag(first.begin(), first.begin() + 17);
  EXPECT_EQ(tag, "TMS370 SIM EEPROM");

  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  wait_file(dir.file("edit-done"));
  ASSERT_TRUE(at_menu(t));
  auto edited = read_file(dir.file("tms370.bin"));
  ASSERT_EQ(edited.size(), 512u);
  ASSERT_NE(edited, first);

  t.keys("2");
  ASSERT_TRUE(t.wait_row(2, "Writing... OK!", 30s)) << t.dump();
  EXPECT_EQ(t.screen()[2], "Press any key to return main menu");
  EXPECT_EQ(t.cursor(), write_done_cursor);
  t.keys("Escape");  // returns to the menu, does not end the program
  ASSERT_TRUE(at_menu(t));

  std::remove(dir.file("tms370.bin").c_str());
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  EXPECT_EQ(read_file(dir.file("tms370.bin")), edited);
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
}

TEST(passes_e2e, esc_during_a_long_read_ends_it_with_error_and_keeps_the_image) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  std::vector<unsigned char> old(300, 0x5A);
  write_file(dir.file("tms370.bin"), old);
  tmux_session t(dir.path(), "TMS370_LINE=sim " + program + "; echo $? > status");
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "2"));  // EEPROM+ROM: some 8 minutes
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(500ms);
  t.keys("a Up");  // ignored during the transfer
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(t.screen()[9], "Reading...");
  t.keys("Escape");
  // An ESC that lands in a send rather than a receive holds that byte back, and the wait for
  // its answer takes a second ESC: the line's rule, so the test gives the second one if needed.
  if (!t.wait_row(10, "Reading... ERROR!", 2s)) t.keys("Escape");
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!", 5s)) << t.dump();
  EXPECT_EQ(read_file(dir.file("tms370.bin")), old);
  t.keys("Escape");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
}
TEST(passes_e2e, the_window_title_follows_a_read_and_is_given_back_at_the_end) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session t(dir.path(), "printf '\\033]2;the shell\\007'; TMS370_LINE=sim " + program + "; echo $? > status; sleep 60");
  ASSERT_TRUE(at_menu(t));
  EXPECT_EQ(t.title(), "tms370");
  ASSERT_TRUE(read_choice(t, "1"));
  std::this_thread::sleep_for(1500ms);  // a third of the paced EEPROM read
  std::string during = t.title();
  EXPECT_TRUE(std::regex_match(during, std::regex("tms370: reading EEPROM [0-9]{1,2}% 0x1[EF][0-9A-F]{2}, 0:0[0-9] left")))
      << during;
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  EXPECT_EQ(t.title(), "tms370: read OK");
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(t.screen()[size_t(r - 1)], read_screen(" OK!")[size_t(r - 1)]) << "row " << r;
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  EXPECT_EQ(t.title(), "tms370");
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
  EXPECT_EQ(t.title(), "the shell");
}

// Root's read in a shared folder, another user swapping their tms370.bin for a link to a set-uid
// root file while the read runs: the save is refused with its reason, the bytes kept aside.
TEST(passes_e2e, a_name_swapped_during_the_read_in_a_shared_folder_is_refused_with_the_bytes_kept) {
  SKIP_WITHOUT_TMUX();
  if (geteuid() != 0) GTEST_SKIP() << "needs root and another user";
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string shared = dir.file("shared"), suid = dir.file("suid");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_file(suid, std::vector<unsigned char>(100, 0x90));
  ASSERT_EQ(chmod(suid.c_str(), 04755), 0);
  ASSERT_EQ(as_unprivileged([&] {
              write_file(shared + "/tms370.bin", std::vector<unsigned char>(10, 1));
              return 0;
            }),
            0);
  tmux_session t(shared, "TMS370_LINE=sim " + program + "; echo $? > ../status");
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  ASSERT_EQ(as_unprivileged([&] {
              std::string name = shared + "/tms370.bin";
              return unlink(name.c_str()) == 0 && symlink(suid.c_str(), name.c_str()) == 0 ? 0 : 1;
            }),
            0);
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!", 20s)) << t.dump();
  EXPECT_TRUE(std::regex_match(t.screen()[11], std::regex("tms370\\.bin: changed while the transfer ran; the bytes are kept "
                                                          "in \\.tms370-[0-9a-f]{6}")))
      << t.dump();
  std::string kept = shared + "/" + t.screen()[11].substr(t.screen()[11].rfind(' ') + 1);
  EXPECT_EQ(read_file(kept).size(), 512u);
  struct stat st;
  ASSERT_EQ(stat(suid.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  EXPECT_EQ(read_file(suid), std::vector<unsigned char>(100, 0x90));
  ASSERT_EQ(lstat(kept.c_str(), &st), 0);
  // The runner's own until a rename that never came: no other user may take it over.
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  EXPECT_EQ(quit_status(t, dir.file("status")), "0\n");
}
}  // namespace
