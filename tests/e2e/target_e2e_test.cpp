// The real tms370 in tmux against tms370-target over a pseudo-terminal: no hardware, no root.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/bytes.h"
#include "support/target_proc.h"
#include "support/menu_driver.h"
#include "support/screens.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {
using namespace std::chrono_literals;
const std::string program = TMS370_BIN;

// A target memory in which the EEPROM holds every byte value twice, and the rest a pattern.
std::vector<unsigned char> target_memory() {
  // The default pattern adds the page number to a * 131, because the low byte of a * 131 alone
  // repeats every 256 bytes. With it, 0x2000 holds 0x20 and 0x2100 holds 0x21, so a read that
  // slipped by a whole page shows up in a comparison.
  std::vector<unsigned char> m(65536);
  for (size_t a = 0; a < m.size(); ++a) m[a] = static_cast<unsigned char>((a * 131 + (a >> 8)) & 0xFF);
  // The EEPROM counts down in each page: 0x1E00 holds 0xFF, 0x1EFF holds 0x00 and 0x1F00 starts
  // again at 0xFF. 255 - k never equals k, so the ascending image of the write test differs from
  // this in every byte and no cell can pass unwritten.
  for (size_t k = 0; k < 512; ++k) m[0x1E00 + k] = static_cast<unsigned char>(255 - (k & 0xFF));
  return m;
}

// Both ends are inclusive, hence the + 1: 0x1E00 to 0x1FFF gives 512 bytes, and a last of 0xFFFF
// ends exactly at the end of a 65,536-byte memory. The caller must keep first <= last < m.size().
std::vector<unsigned char> slice(const std::vector<unsigned char>& m, size_t first, size_t last) {
  return {m.begin() + static_cast<long>(first), m.begin() + static_cast<long>(last) + 1};
}

// The target's line opened as a host would, raw; -1 where it cannot be opened or set.
int open_raw(const std::string& line, int flags = 0) {
  int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | flags);
  if (fd < 0) return -1;
  struct termios t {};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) == 0) return fd;
  }
  ::close(fd);
  return -1;
}

// The members are initialised in the order written, so dir must stay first: line and mem are paths
// inside it. A test's own target and session are locals of its body and end before the fixture
// removes the folder.
struct target_e2e : ::testing::Test {
  temp_dir dir;
  std::string line = dir.file("line");
  std::string mem = dir.file("mem.bin");
  std::vector<unsigned char> memory = target_memory();
  // Runs before each test body, so each test starts from a fresh memory file, whatever a target in
  // an earlier test wrote into its own.
  void SetUp() override {
    SKIP_WITHOUT_TMUX();
    write_file(mem, memory);
  }
  // Builds the shell line for the pane. The semicolons let the later steps run however the program
  // ends. The status file is written before the second stty, so a test that compares the settings
  // has to wait for the file "after" as well. The sleep keeps the pane open, so its screen can
  // still be dumped once the program has gone.
  std::string run(const std::string& extra = "") {
    return "stty -g > before; TMS370_LINE=" + line + " " + program + extra +
           "; echo $? > status; stty -g > after; sleep 60";
  }
  // Call this with the menu showing: ending the program from there is what gives status 0, and the
  // newline in the expected text comes from echo.
  void quit(tmux_session& t) { EXPECT_EQ(quit_status(t, dir.file("status")), "0\n") << t.dump(); }
};

// The target is constructed before the session, so that the line is there when the program opens
// it. The tests below keep this order.
TEST_F(target_e2e, eeprom_read_screens_and_file_match_the_target_memory) {
  target_proc target(target_bin, line, {"--memory", mem});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  auto s = t.screen();
  EXPECT_EQ(s[1], main_menu_screen[1]);
  EXPECT_EQ(t.cursor(), main_menu_cursor);
  ASSERT_TRUE(read_choice(t, "1"));
  // wait_row counts rows from 1 while screen() is indexed from 0, so row 10 here is s[9] in the
  // comparison below.
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!")) << t.dump();
  screen_rows want = read_screen(" OK!");
  s = t.screen();
  for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(s[r], want[r]) << "row " << r + 1;
  EXPECT_EQ(t.cursor(), read_done_cursor);
  EXPECT_EQ(read_file(dir.file("tms370.bin")), slice(memory, 0x1E00, 0x1FFF));
  t.keys("Enter");
  ASSERT_TRUE(at_menu(t));
  quit(t);
}

TEST_F(target_e2e, eeprom_and_rom_read_matches_the_target_memory) {
  target_proc target(target_bin, line, {"--memory", mem});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "2"));
  // 0x1E00 to 0xFFFF is 57,856 bytes. At four line bytes each and two character times at 9600 baud
  // per line byte, a paced target would need about 482 s, so this target runs without --pace to
  // fit the 240 s.
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 240s)) << t.dump();
  EXPECT_EQ(read_file(dir.file("tms370.bin")), slice(memory, 0x1E00, 0xFFFF));
  t.keys("Enter");
  ASSERT_TRUE(at_menu(t));
  quit(t);
}

TEST_F(target_e2e, a_write_lands_in_the_target_memory_with_every_byte_value) {
  std::vector<unsigned char> img(512);
  // The image holds k where the target memory holds 255 - k, so every one of the 512 cells has to
  // change for the test to pass.
  for (size_t k = 0; k < 512; ++k) img[k] = static_cast<unsigned char>(k & 0xFF);
  write_file(dir.file("tms370.bin"), img);
  target_proc target(target_bin, line, {"--memory", mem});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  t.keys("2");
  ASSERT_TRUE(t.wait_row(2, "Writing... OK!")) << t.dump();
  EXPECT_EQ(t.screen()[2], "Press any key to return main menu");
  EXPECT_EQ(t.cursor(), write_done_cursor);
  t.keys("Escape");
  ASSERT_TRUE(at_menu(t));
  quit(t);
  // The target is stopped before its memory file is read, so the comparison sees the file in its
  // final state. The same order is used after the failed write below.
  ASSERT_EQ(target.stop(), 0);
  auto after = read_file(mem);
  EXPECT_EQ(slice(after, 0x1E00, 0x1FFF), img);
  // 0x2000 is the first address past the 512 bytes written; a write that ran on too far would
  // change the pattern from there.
  EXPECT_EQ(slice(after, 0x2000, 0xFFFF), slice(memory, 0x2000, 0xFFFF));
}

TEST_F(target_e2e, a_wrong_read_back_ends_the_write_with_error) {
  // All zeros, because the stuck cell must already hold something else: memory[0x1E40] is 255 -
  // 0x40 = 0xBF, so reading it back cannot match the 0x00 sent.
  std::vector<unsigned char> img(512, 0x00);
  write_file(dir.file("tms370.bin"), img);
  target_proc target(target_bin, line, {"--memory", mem, "--stuck", "1E40"});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  t.keys("2");
  ASSERT_TRUE(t.wait_row(2, "Writing... ERROR!")) << t.dump();
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  quit(t);
  ASSERT_EQ(target.stop(), 0);
  auto after = read_file(mem);
  // The 0x40 cells below the stuck one were written before the failure and stay written: a failed
  // write is not rolled back.
  EXPECT_EQ(slice(after, 0x1E00, 0x1E3F), std::vector<unsigned char>(0x40, 0x00));
  EXPECT_EQ(after[0x1E40], memory[0x1E40]);
  EXPECT_EQ(slice(after, 0x1E41, 0x1FFF), slice(memory, 0x1E41, 0x1FFF)) << "nothing written above the failure";
}

TEST_F(target_e2e, esc_at_a_silent_target_ends_the_read_with_error) {
  // Silence begins at 0x1E00, the first address of an EEPROM read, so the read gets no data byte
  // and stays in its wait until a key ends it.
  target_proc target(target_bin, line, {"--silent-from", "1E00"});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(500ms);
  // After half a second the row still has neither OK nor ERROR, which shows that the ERROR below
  // comes from the ESC and not from a short timeout.
  EXPECT_EQ(t.screen()[9], "Reading...");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!")) << t.dump();
  // A cancelled read leaves no file under the image's name, not even an empty or partial one.
  EXPECT_FALSE(file_exists(dir.file("tms370.bin")));
  t.keys("Escape");
  ASSERT_TRUE(at_menu(t));
  quit(t);
}

TEST_F(target_e2e, a_second_instance_on_the_same_device_is_refused) {
  target_proc target(target_bin, line, {});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  // The first instance is at its menu by now, so there is no race for the port. Both run in the
  // same folder, which is why this one writes err2 and status2 and leaves the first one's status
  // alone.
  tmux_session second(dir.path(), "TMS370_LINE=" + line + " " + program + " 2> err2; echo $? > status2; sleep 60");
  EXPECT_EQ(wait_file(dir.file("status2")), "1\n");
  EXPECT_NE(wait_file(dir.file("err2")).find("Another program has the port open."), std::string::npos)
      << wait_file(dir.file("err2"));
  quit(t);
}

// A line that has gone ends the wait at once, without an ESC: waiting on it helps nobody.
TEST_F(target_e2e, a_device_removed_mid_transfer_ends_the_pass_with_error_at_once) {
  // Held by pointer and paced: at the paced rate the long read takes minutes, so the kill 300 ms
  // into it falls well inside the transfer.
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--pace"});
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "2"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(300ms);
  target->kill_now();
  // No key is sent before this wait, so the ERROR can only come from the loss of the line.
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!", 3s)) << t.dump();
  EXPECT_EQ(t.screen()[10], "Press any key to return main menu");
  t.keys("Escape");
  ASSERT_TRUE(at_menu(t));
  quit(t);
  EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
}

TEST_F(target_e2e, ctrl_c_during_a_wait_ends_the_program_with_the_terminal_restored) {
  target_proc target(target_bin, line, {"--silent-from", "1E00"});
  // An older image of a recognisable size and value, to show that an interrupted read does not
  // truncate or replace it.
  std::vector<unsigned char> old(10, 0x77);
  write_file(dir.file("tms370.bin"), old);
  tmux_session t(dir.path(), run());
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  t.keys("C-c");
  // 130 is the shell's convention for an end by SIGINT, 128 + 2. The settings are compared after
  // this, since "after" is written later than the status.
  EXPECT_EQ(wait_file(dir.file("status")), "130\n") << t.dump();
  EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
  EXPECT_EQ(read_file(dir.file("tms370.bin")), old);
}
TEST_F(target_e2e, after_a_cancelled_read_a_reset_loader_and_a_new_tms370_read_again) {
  // ESC leaves the loader somewhere in a frame; the README's remedy is to restart tms370 and
  // reset the board's loader, which tms370-target does on SIGUSR2.
  target_proc target(target_bin, line, {"--memory", mem, "--pace"});
  std::string once = "TMS370_LINE=" + line + " " + program;
  // Both runs share one pane: the second program starts as soon as the first has left its status.
  // Separate status files keep the two results apart.
  tmux_session t(dir.path(), once + "; echo $? > status; " + once + "; echo $? > status2; sleep 60");
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "2"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(300ms);
  t.keys("Escape");
  // An ESC that lands while a byte is being sent holds it back; the wait after it takes a
  // second ESC.
  if (!t.wait_row(10, "Reading... ERROR!", 2000ms)) t.keys("Escape");
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!")) << t.dump();
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  quit(t);
  // Sent once the first program has ended and before the second is told to read, so the reset
  // falls between two transfers and not inside one.
  ASSERT_EQ(kill(target.pid(), SIGUSR2), 0);
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!")) << t.dump();
  // The whole EEPROM must match: a loader still part way through an old frame would take the new
  // address bytes for something else and shift the data.
  EXPECT_EQ(read_file(dir.file("tms370.bin")), slice(memory, 0x1E00, 0x1FFF));
  t.keys("x");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status2")), "0\n") << t.dump();
}

// Both tools' --help fits an 80-column terminal: no row wraps.
TEST(target_program, the_help_of_both_tools_fits_80_columns) {
  temp_dir dir;
  for (std::string program : {std::string(TMS370_TARGET_BIN), std::string(TMS370_CLI_BIN)}) {
    ASSERT_EQ(WEXITSTATUS(std::system((program + " --help > help 2>&1").c_str())), 0) << program;
    std::string help = wait_file(dir.file("help"));
    size_t at = 0;
    for (size_t nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
      EXPECT_LT(nl - at, 80u) << program << ": " << help.substr(at, nl - at);
    std::remove(dir.file("help").c_str());
  }
}

TEST(target_program, says_how_to_use_it_and_refuses_what_it_does_not_know) {
  temp_dir dir;
  std::string target = TMS370_TARGET_BIN;
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --help > help 2>&1").c_str())), 0);
  EXPECT_EQ(wait_file(dir.file("help")).rfind("Usage: tms370-target [OPTION]...\n", 0), 0u);
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --version > version 2>&1").c_str())), 0);
  EXPECT_EQ(wait_file(dir.file("version")).rfind("tms370-target (tms370) ", 0), 0u);
  // Numbers as every option takes them: digits alone, no sign, no blank, no wrap.
  for (const char* bad : {"--bogus", "--stuck 10000", "--bad-echo 1E00:4", "--unasked 1E00", "--link", "extra",
                          "--stuck -FFFFFFFFFFFFE200", "--stuck ' 1E00'", "--stuck +1E00", "--silent-from -0",
                          "--pace --program-ms ' +7'", "--unasked 1E00:+5A"}) {
    std::string cmd = target + " " + bad + " > out 2> err";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2) << bad;
    std::string err = wait_file(dir.file("err"));
    EXPECT_TRUE(std::regex_match(err, std::regex("tms370-target: [^\n]+\nTry 'tms370-target --help' for more information[.]\n")))
        << bad << ": " << err;
    std::remove(dir.file("err").c_str());
  }
}
TEST(target_program, refuses_at_start_what_it_would_lose_or_could_not_save) {
  temp_dir dir;
  std::string target = TMS370_TARGET_BIN;
  write_file(dir.file("someones.txt"), {'k', 'e', 'e', 'p'});
  write_file(dir.file("long.bin"), pattern(70000, 1));
  ASSERT_EQ(symlink("someones.txt", dir.file("other-link").c_str()), 0);
  // A user's own file named as a link's lock; links that look like a target's but that no stale
  // lock names: one to a pseudo-terminal, one through /dev/pts/ to elsewhere, another user's.
  write_file(dir.file("notes.lock"), {'m', 'i', 'n', 'e'});
  ASSERT_EQ(symlink("/dev/pts/0", dir.file("pts-link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/pts/../../etc/shadow", dir.file("shadow-link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/pts/4094", dir.file("theirs").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("theirs").c_str(), 65534, 65534), 0);
  { std::string s = "tms370-target\n/dev/pts/4094\n"; write_file(dir.file("theirs.lock"), std::vector<unsigned char>(s.begin(), s.end())); }
  std::filesystem::create_directory(dir.file("d"));
  // In a sticky folder others may write, another user's link to a folder of root's alone.
  std::filesystem::create_directory(dir.file("shared"));
  std::filesystem::create_directory(dir.file("rootonly"));
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("rootonly").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.file("rootonly").c_str(), dir.file("shared/sd").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("shared/sd").c_str(), 65534, 65534), 0);
  struct refusal {
    std::string args, says;
  };
  const refusal cases[] = {
      {"--link someones.txt", "someones.txt: exists and is not a link to a pseudo-terminal; not replaced"},
      {"--link other-link", "other-link: is a link to someones.txt that no stale lock of tms370-target's names; not replaced"},
      {"--link notes", "notes.lock: exists and is no lock of tms370-target's; left as it is"},
      {"--link pts-link", "pts-link: is a link to /dev/pts/0 that no stale lock of tms370-target's names; not replaced"},
      {"--link shadow-link", "shadow-link: is a link to /dev/pts/../../etc/shadow that no stale lock of tms370-target's names; not replaced"},
      {"--link theirs", "theirs: is a link to /dev/pts/4094 that no stale lock of tms370-target's names; not replaced"},
      {"--link d/", "d/: names a folder, not a link to make"},
      {"--link shared/sd/L", "shared/sd: a link of another user in a shared folder; not followed"},
      {"--memory long.bin", "long.bin: longer than the target's 65,536 bytes of memory (70000 bytes)"},
      {"--memory missing/mem.bin", "missing/mem.bin: No such file or directory"},
      {"--log missing/log", "missing/log: No such file or directory"},
  };
  for (const refusal& c : cases) {
    std::string cmd = "timeout 5 " + target + " " + c.args + " > out 2> err";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << c.args;
    std::string err = wait_file(dir.file("err"));
    EXPECT_EQ(err, "tms370-target: " + c.says + "\n") << c.args;
    std::remove(dir.file("err").c_str());
  }
  EXPECT_EQ(read_file(dir.file("someones.txt")), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(read_file(dir.file("long.bin")), pattern(70000, 1));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("other-link")));
  // Each refused link left as it was, the user's lock-named file kept, and no lock left behind.
  EXPECT_EQ(read_file(dir.file("notes.lock")), (std::vector<unsigned char>{'m', 'i', 'n', 'e'}));
  for (const char* l : {"pts-link", "shadow-link", "theirs"}) EXPECT_TRUE(std::filesystem::is_symlink(dir.file(l))) << l;
  for (const char* l : {"someones.txt.lock", "other-link.lock", "pts-link.lock", "shadow-link.lock", "d/.lock"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(l))) << l << " was left behind";
  EXPECT_TRUE(file_exists(dir.file("theirs.lock")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("rootonly"))) << "made through another user's link";
  // A link an earlier run left behind with its lock (a target ended by SIGKILL), to a
  // pseudo-terminal that has gone: taken over, and both gone at the end.
  ASSERT_EQ(symlink("/dev/pts/4095", dir.file("old-line").c_str()), 0);
  { std::string s = "tms370-target\n/dev/pts/4095\n"; write_file(dir.file("old-line.lock"), std::vector<unsigned char>(s.begin(), s.end())); }
  // (Started by hand: the tests' own start takes away a link left behind before it starts one.)
  pid_t t = fork();
  if (t == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(target.c_str(), target.c_str(), "--link", dir.file("old-line").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::error_code ec;
  for (int i = 0; i < 300 && std::filesystem::read_symlink(dir.file("old-line"), ec).string() == "/dev/pts/4095"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(std::filesystem::read_symlink(dir.file("old-line"), ec).string(), "/dev/pts/4095") << "the stale link was kept";
  kill(t, SIGTERM);
  int st = 0;
  ASSERT_EQ(waitpid(t, &st, 0), t);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "it did not serve: status " << st;
  EXPECT_FALSE(std::filesystem::exists(dir.file("old-line.lock")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("old-line")));
}

TEST(target_program, a_device_it_served_gets_its_own_settings_back) {
  temp_dir dir;
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  struct termios original {};
  ASSERT_EQ(tcgetattr(slave, &original), 0);
  for (int sig : {SIGTERM, SIGHUP}) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(TMS370_TARGET_BIN, TMS370_TARGET_BIN, "--device", name, static_cast<char*>(nullptr));
      _exit(127);
    }
    struct termios during {};
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(10ms);
      tcgetattr(slave, &during);
      if (!(during.c_lflag & ICANON)) break;
    }
    EXPECT_FALSE(during.c_lflag & ICANON) << "the target did not set the line up";
    kill(pid, sig);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    struct termios after {};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, original.c_lflag) << "signal " << sig;
    EXPECT_EQ(after.c_iflag, original.c_iflag) << "signal " << sig;
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&original)) << "signal " << sig;
  }
  ::close(slave);
  ::close(master);
}
// The paced target forgives no host its latency: a host that sleeps 300 us before each byte takes
// the line's time and 2048 x 300 us for an EEPROM read, and no answer comes sooner than two
// character times after its byte was written.
TEST(target_program, the_paced_target_forgives_no_host_its_latency) {
  temp_dir dir;
  auto mem = pattern(65536, 11);
  write_file(dir.file("mem.bin"), mem);
  target_proc target(TMS370_TARGET_BIN, dir.file("line"), {"--pace", "--memory", dir.file("mem.bin")});
  int fd = open_raw(dir.file("line"));
  ASSERT_GE(fd, 0);
  using clock = std::chrono::steady_clock;
  const auto ch = std::chrono::nanoseconds(1'000'000'000LL * 10 / 9600);
  const auto late = std::chrono::microseconds(300);
  auto quickest = std::chrono::nanoseconds::max();
  std::vector<unsigned char> read_back;
  auto t0 = clock::now();
  for (uint32_t a = 0x1E00; a <= 0x1FFF; ++a) {
    const unsigned char frame[4] = {static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a), 0xFF, 0x0F};
    for (int k = 0; k < 4; ++k) {
      unsigned char b = frame[k];
      std::this_thread::sleep_for(late);
      auto sent = clock::now();
      ASSERT_EQ(::write(fd, &b, 1), 1);
      unsigned char answer = 0;
      ASSERT_EQ(::read(fd, &answer, 1), 1);
      quickest = std::min(quickest, std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - sent));
      if (k == 3) read_back.push_back(answer);
    }
  }
  auto took = clock::now() - t0;
  ::close(fd);
  EXPECT_EQ(read_back, std::vector<unsigned char>(mem.begin() + 0x1E00, mem.begin() + 0x2000));
  EXPECT_GE(quickest, 2 * ch) << "an answer came " << quickest.count() << " ns after its byte";
  EXPECT_GE(took, 2048 * (2 * ch + late)) << std::chrono::duration<double>(took).count() << " s";
}
// --link is removed at the end only while it is still the link made, through the folder kept
// open; a live link (its target running) is refused by a second target; a stale one (its target
// killed) is replaced.
TEST(target_program, the_link_is_its_own_only_while_it_runs) {
  temp_dir dir;
  std::string target = TMS370_TARGET_BIN, link = dir.file("L");
  pid_t first = fork();
  if (first == 0) {
    execl(target.c_str(), target.c_str(), "--link", link.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 300 && access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string made = std::filesystem::read_symlink(link).string();
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --link " + link + " > /dev/null 2> err").c_str())), 1);
  EXPECT_EQ(wait_file(dir.file("err")), "tms370-target: " + link + ": is the link of a running tms370-target; not replaced\n");
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), made) << "the live link was touched";
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  // Stale now: replaced by the next target, which then finds its link swapped and leaves it.
  pid_t second = fork();
  if (second == 0) {
    int e = ::open(dir.file("err2").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    execl(target.c_str(), target.c_str(), "--link", link.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 300; ++i) {
    std::error_code ec;
    if (std::filesystem::read_symlink(link, ec).string() != made || i > 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(std::filesystem::remove(link), true);
  write_file(dir.file("mine"), {1});
  std::filesystem::create_symlink(dir.file("mine"), link);
  kill(second, SIGTERM);
  int st = 0;
  waitpid(second, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_NE(wait_file(dir.file("err2")).find(link + ": no longer the link it made; left as it is"), std::string::npos);
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), dir.file("mine"));
  EXPECT_TRUE(file_exists(dir.file("mine")));
}

// The lock is whole before its name stands, and each refusal says what it met. A target killed
// at any moment of its start never leaves a lock that refuses the link for good; an empty lock
// (an older version's kill) and a stray temporary lock of the runner's are taken as stale; a lock
// another user's live target holds, and the loser of two starts at once, are each said as such.
TEST(target_program, its_lock_is_whole_before_its_name_stands_and_each_refusal_says_what_it_met) {
  temp_dir dir;
  std::string target = TMS370_TARGET_BIN, link = dir.file("L"), lock = link + ".lock";
  auto start = [&](const std::string& err) {
    pid_t p = fork();
    if (p == 0) {
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(e, 2);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(target.c_str(), target.c_str(), "--link", link.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return p;
  };
  auto serves = [&](pid_t p) {
    for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool up = access(link.c_str(), F_OK) == 0;
    kill(p, SIGTERM);
    int st = 0;
    waitpid(p, &st, 0);
    return up && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  };
  // Killed at random moments of its start, forty times: every next start still serves.
  std::srand(370);
  for (int round = 0; round < 40; ++round) {
    pid_t p = start(dir.file("err"));
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 4000));
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  pid_t p = start(dir.file("err"));
  EXPECT_TRUE(serves(p)) << wait_file(dir.file("err"));
  EXPECT_FALSE(file_exists(lock));
  // An empty lock of the runner's that nobody holds, and a stray temporary lock beside it.
  write_file(lock, {});
  write_file(dir.file(".L.lock.99999"), {'x'});
  p = start(dir.file("err"));
  EXPECT_TRUE(serves(p));
  EXPECT_EQ(wait_file(dir.file("err")), "tms370-target: " + lock + ": a stale lock (its target had ended); taken over\n");
  EXPECT_FALSE(file_exists(dir.file(".L.lock.99999"))) << "the stray temporary lock was left";
  // Another user's lock that a live target of theirs holds (the flock held here), and the same
  // lock when nobody holds it: each is said, and left as it is.
  { std::string text = "tms370-target\n/dev/pts/4093\n"; write_file(lock, std::vector<unsigned char>(text.begin(), text.end())); }
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --link " + link + " > /dev/null 2> err").c_str())), 1);
  EXPECT_EQ(wait_file(dir.file("err")), "tms370-target: " + link + ": is the link of another user's running tms370-target; not replaced\n");
  ::close(held);
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --link " + link + " > /dev/null 2> err").c_str())), 1);
  EXPECT_EQ(wait_file(dir.file("err")), "tms370-target: " + lock + ": is another user's lock, which no target holds; left as it is\n");
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  std::filesystem::remove(lock);
  // A stale lock of the runner's that names another link's text: the link (the runner's own, to
  // /dev/null) is none a target made, and stays; so does the lock.
  { std::string text = "tms370-target\n/dev/pts/999\n"; write_file(lock, std::vector<unsigned char>(text.begin(), text.end())); }
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  EXPECT_EQ(WEXITSTATUS(std::system((target + " --link " + link + " > /dev/null 2> err").c_str())), 1);
  EXPECT_EQ(wait_file(dir.file("err")),
            "tms370-target: " + link + ": is a link to /dev/null that no stale lock of tms370-target's names; not replaced\n");
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "/dev/null");
  { auto b = read_file(lock); EXPECT_EQ(std::string(b.begin(), b.end()), "tms370-target\n/dev/pts/999\n"); }
  std::filesystem::remove(link);
  std::filesystem::remove(lock);
  // Two starts at once, twenty times: one serves, and the other, where it loses, says that a
  // running target holds the link, never that the lock is no target's.
  for (int round = 0; round < 20; ++round) {
    pid_t a = start(dir.file("err-a")), b = start(dir.file("err-b"));
    for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(a, SIGTERM);
    kill(b, SIGTERM);
    waitpid(a, nullptr, 0);
    waitpid(b, nullptr, 0);
    for (const char* e : {"err-a", "err-b"}) {
      std::string said = wait_file(dir.file(e));
      EXPECT_TRUE(said.empty() || said == "tms370-target: " + link + ": is the link of a running tms370-target; not replaced\n")
          << "round " << round << ": " << said;
    }
  }
}

// Held at each step of its start (strace delays the lock's naming and the link's making by
// 300 ms each), the target shows a lock that is whole from the moment its name stands, and a
// link whose lock already names it.
TEST(target_program, a_lock_that_stands_is_whole_and_names_the_link_before_it_stands) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  temp_dir dir;
  std::string target = TMS370_TARGET_BIN, link = dir.file("L"), lock = link + ".lock";
  pid_t p = fork();
  if (p == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", "trace=linkat,renameat,renameat2,symlinkat", "-e", "inject=linkat:delay_exit=300000",
           "-e", "inject=renameat,renameat2:delay_exit=300000", "-e", "inject=symlinkat:delay_exit=300000",
           target.c_str(), "--link", link.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string lock_seen, link_seen, lock_when_link;
  bool lock_stood = false;
  auto text_at = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (int i = 0; i < 2000 && link_seen.empty(); ++i) {
    std::error_code ec;
    if (!lock_stood && std::filesystem::exists(lock, ec)) {
      lock_stood = true;
      lock_seen = text_at(lock);
    }
    std::string to = std::filesystem::read_symlink(link, ec).string();
    if (!ec && !to.empty()) {
      link_seen = to;
      lock_when_link = text_at(lock);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The target, strace's child, ends on SIGTERM, and strace with it (strace itself holds on).
  EXPECT_EQ(std::system(("pkill -TERM -P " + std::to_string(p)).c_str()), 0);
  waitpid(p, nullptr, 0);
  ASSERT_FALSE(link_seen.empty()) << "the link was never made";
  EXPECT_EQ(lock_seen, "tms370-target\n" + link_seen + "\n") << "the lock as its name first stood";
  EXPECT_EQ(lock_when_link, "tms370-target\n" + link_seen + "\n") << "the lock as the link first stood";
}

// A --log FIFO whose reader stopped reading holds the target no longer than until SIGTERM.
TEST(target_program, a_stop_ends_a_write_into_a_fifo_that_takes_no_bytes) {
  temp_dir dir;
  ASSERT_EQ(mkfifo(dir.file("log").c_str(), 0600), 0);
  int keep = ::open(dir.file("log").c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(keep, 0);
  target_proc target(TMS370_TARGET_BIN, dir.file("line"), {"--log", dir.file("log")});
  int fd = open_raw(dir.file("line"), O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> junk(4096, 0x55);
  for (int k = 0; k < 40; ++k) {  // 160 KiB: far more than the FIFO holds
    ssize_t w = ::write(fd, junk.data(), junk.size());
    (void)w;
    unsigned char drain[8192];
    while (::read(fd, drain, sizeof drain) > 0) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto t0 = std::chrono::steady_clock::now();
  target.stop();  // SIGTERM, and the wait for its end
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "SIGTERM did not end the wait";
  ::close(fd);
  ::close(keep);
}

// A replay that keeps the trace's timing sleeps out its gaps, but a stop ends the sleep it is in
// and every one after it.
TEST(target_program, a_stop_ends_a_replays_recorded_gap) {
  temp_dir dir;
  std::string trace = "# 0.000000 tms370-cli trace 1: line /dev/ttyUSB0, 9600 8N1, 2026-12-22T10:00:00Z\n"
                      "# 0.000200 read eeprom x.bin\n"
                      "     0.001000 > 1E  0x1E00 1/4\n"
                      "     4.001000 < 1E\n"
                      "     8.001000 < 5A\n";
  write_file(dir.file("t.log"), std::vector<unsigned char>(trace.begin(), trace.end()));
  target_proc target(TMS370_TARGET_BIN, dir.file("line"), {"--replay", dir.file("t.log"), "--replay-timing"});
  int fd = open_raw(dir.file("line"), O_NONBLOCK);
  ASSERT_GE(fd, 0);
  unsigned char byte = 0x1E;
  ASSERT_EQ(::write(fd, &byte, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // inside the first gap
  auto t0 = std::chrono::steady_clock::now();
  target.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "the gap held the stop";
  ::close(fd);
}

// The same for the last save of a --memory FIFO that no one reads: it is given up after its
// two seconds, said, and the target ends.
TEST(target_program, a_stop_gives_up_the_last_save_into_a_fifo_no_one_reads) {
  temp_dir dir;
  ASSERT_EQ(mkfifo(dir.file("mem").c_str(), 0600), 0);
  int keep = ::open(dir.file("mem").c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(keep, 0);
  std::vector<unsigned char> start(65536, 0xFF);
  ASSERT_EQ(::write(keep, start.data(), start.size()), ssize_t(start.size())) << "the memory the target starts from";
  pid_t pid = fork();
  if (pid == 0) {
    int e = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    execl(TMS370_TARGET_BIN, TMS370_TARGET_BIN, "--link", dir.file("line").c_str(), "--memory", dir.file("mem").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 300 && access(dir.file("line").c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An EEPROM write makes the memory one to save.
  EXPECT_EQ(WEXITSTATUS(std::system((std::string(TMS370_CLI_BIN) + " -q --no-backup --line " + dir.file("line") +
                                     " write /dev/zero").c_str())),
            0);
  auto t0 = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int st = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &st, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto took = std::chrono::steady_clock::now() - t0;
  if (waitpid(pid, &st, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  EXPECT_LT(took, std::chrono::seconds(3)) << "the last save held the target after SIGTERM";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  EXPECT_NE(wait_file(dir.file("err")).find("tms370-target: " + dir.file("mem") + ": "), std::string::npos)
      << wait_file(dir.file("err"));
  ::close(keep);
}
}  // namespace

