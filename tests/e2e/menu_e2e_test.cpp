// The real program in a real terminal on the simulated line: the menu, keys that must not act,
// the end on ESC with the terminal as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifdef TMS370_X86_PORTS
#include <sys/io.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "support/line_calls.h"
#include "support/menu_driver.h"
#include "support/screens.h"
#include "support/scripts.h"
#include "support/target_proc.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/unprivileged.h"

namespace {
const std::string program = TMS370_BIN;

// A shell line that keeps the terminal's mode before and after, and the exit status.
std::string recorded(const std::string& env_and_program) {
  return "stty -g > before; " + env_and_program + "; echo $? > status; stty -g > after; sleep 60";
}

// Stopped from an interactive shell and brought back with fg: the shell wrote over the screen,
// and the menu is drawn again, the cursor behind its prompt, the keys in raw mode as before.
TEST(menu_e2e, a_stop_and_fg_draw_the_screen_again) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session t(dir.path(), "exec bash --norc --noprofile -i");
  ASSERT_TRUE(t.wait_for([](const std::vector<std::string>& s) { return !s.empty() && !s[0].empty(); })) << t.dump();
  t.literal("TMS370_LINE=sim " + program + " & echo $! > pid; fg\n");
  ASSERT_TRUE(at_menu(t));
  std::string pid = wait_file(dir.file("pid"));
  ASSERT_EQ(std::system(("kill -TSTP " + pid).c_str()), 0);
  ASSERT_TRUE(t.wait_for([](const std::vector<std::string>& s) {
    for (const auto& row : s)
      if (row.find("Stopped") != std::string::npos) return true;
    return false;
  })) << t.dump();
  t.literal("clear; fg\n");
  ASSERT_TRUE(at_menu(t));
  auto s = t.screen();
  for (size_t r = 0; r < main_menu_screen.size(); ++r) EXPECT_EQ(s[r], main_menu_screen[r]) << "row " << r + 1;
  EXPECT_EQ(t.cursor(), main_menu_cursor);
  t.keys("1");  // a key, unechoed and at once: raw mode is back
  ASSERT_TRUE(t.wait_row(8, "Your choise? ->")) << t.dump();
  t.keys("Escape");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
}

TEST(menu_e2e, menu_drawn_arrow_ignored_esc_ends_with_0_and_the_terminal_restored) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session t(dir.path(), recorded("TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t));
  auto s = t.screen();
  for (size_t r = 0; r < main_menu_screen.size(); ++r) EXPECT_EQ(s[r], main_menu_screen[r]) << "row " << r + 1;
  EXPECT_EQ(t.cursor(), main_menu_cursor);
  t.keys("Up Down Left Right F1 Home");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(file_exists(dir.file("status"))) << "a cursor key acted as ESC";
  EXPECT_EQ(t.screen()[5], "Select number:");
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n") << t.dump();
  EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
}

TEST(menu_e2e, the_editor_gets_the_terminal_and_the_menu_comes_back) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  // A hiew.exe of our own on the PATH, which reports its argument and the terminal's mode.
  put_script(dir, "hiew.exe", "echo \"$@\" > editor-args\nstty -g > editor-mode\n");
  tmux_session t(dir.path(), recorded("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  EXPECT_EQ(wait_file(dir.file("editor-args")), "tms370.bin\n");
  EXPECT_TRUE(at_menu(t));
  t.keys("Escape");
  ASSERT_EQ(wait_file(dir.file("status")), "0\n");
  EXPECT_EQ(wait_file(dir.file("editor-mode")), wait_file(dir.file("before")));
}

// The editor starts with standard input, output and error alone: not the line, not the key
// watch's pipe. A process it leaves behind (a server of its own) holds nothing of the program's,
// so ESC after it ends the program at once, not when that process ends.
TEST(menu_e2e, the_editor_inherits_the_standard_streams_alone_and_no_end_waits_on_what_it_leaves) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  target_proc target(target_bin, dir.file("line"), {});
  put_script(dir, "hiew.exe",
             "ls -l /proc/self/fd > editor-fds\n( exec sleep 30 ) > /dev/null 2>&1 < /dev/null &\necho $! > left-behind\n");
  tmux_session t(dir.path(), recorded("PATH=" + dir.path() + ":$PATH TMS370_LINE=" + dir.file("line") + " " + program));
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  std::string fds = wait_file(dir.file("editor-fds"));
  ASSERT_TRUE(at_menu(t));
  // ls's own descriptor for /proc/self/fd aside, only 0, 1 and 2.
  std::regex row("^l\\S+ .* ([0-9]+) -> (.*)$");
  int others = 0;
  std::istringstream in(fds);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    if (std::stoi(m[1]) > 2 && m[2].str().rfind("/proc/", 0) != 0) ++others;
  }
  EXPECT_EQ(others, 0) << fds;
  auto esc = std::chrono::steady_clock::now();
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status"), std::chrono::seconds(20)), "0\n");
  EXPECT_LT(std::chrono::steady_clock::now() - esc, std::chrono::seconds(5)) << "the end waited on what the editor left";
  std::string left = wait_file(dir.file("left-behind"));
  if (!left.empty()) kill(std::stoi(left), SIGTERM);
}

// After keys have been read (the menu's and the read menu's), a silent wait is still the
// device's own read a tenth of a second at a time, the key watch listening beside it: the menu
// program's system calls on the line, counted by strace.
TEST(menu_e2e, after_keys_a_wait_is_still_the_lines_own_read) {
  SKIP_WITHOUT_TMUX();
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  temp_dir dir;
  target_proc target(target_bin, dir.file("line"), {"--silent-from", "1E00"});
  tmux_session t(dir.path(), recorded("ASAN_OPTIONS=detect_leaks=0 TMS370_LINE=" + dir.file("line") +
                                      " strace -f -o calls -e trace=openat,read,poll,ppoll " + program));
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  t.keys("Escape");
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!")) << t.dump();
  t.keys("k");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
  auto raw = read_file(dir.file("calls"));
  line_calls c = count_line_calls(std::string(raw.begin(), raw.end()), dir.file("line"));
  ASSERT_TRUE(c.found) << "no open of the line in strace's log";
  EXPECT_GE(c.reads, 8) << "a wait of 1.5 s in reads of a tenth";
  EXPECT_LE(c.sleeps, 3) << "the wait slept beside the reads";
}

// Keys typed with the one that starts the editor, in one burst, are never the menu's after it:
// "311" ran an EEPROM read that replaced tms370.bin once the editor had ended.
TEST(menu_e2e, keys_typed_with_the_editors_key_are_not_taken_by_the_menu_after_it) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  write_file(dir.file("tms370.bin"), {1, 2, 3, 4});
  put_script(dir, "hiew.exe", "echo ran > editor-ran\n");
  tmux_session t(dir.path(), recorded("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t));
  t.literal("311");
  EXPECT_EQ(wait_file(dir.file("editor-ran")), "ran\n");
  ASSERT_TRUE(at_menu(t));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(t.screen()[7], "") << t.dump();  // no read menu, no "Reading..."
  EXPECT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
  EXPECT_EQ(read_file(dir.file("tms370.bin")), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Each "\n" starts the next row at column 1 whatever output mode the terminal was in: the
// screens land where they stand on a terminal in its usual mode, and the mode comes back.
TEST(menu_e2e, screens_start_each_row_at_column_1_with_the_terminals_output_processing_off) {
  SKIP_WITHOUT_TMUX();
  for (const char* mode : {"-opost", "raw", "-onlcr"}) {
    temp_dir dir;
    tmux_session t(dir.path(), std::string("stty ") + mode + "; " + recorded("TMS370_LINE=sim " + program));
    ASSERT_TRUE(at_menu(t)) << mode;
    auto s = t.screen();
    for (size_t r = 0; r < main_menu_screen.size(); ++r) EXPECT_EQ(s[r], main_menu_screen[r]) << mode << " row " << r + 1;
    EXPECT_EQ(t.cursor(), main_menu_cursor) << mode;
    ASSERT_TRUE(read_choice(t, "1"));
    ASSERT_TRUE(t.wait_row(10, "Reading... OK!", std::chrono::seconds(20))) << t.dump();
    s = t.screen();
    auto want = read_screen(" OK!");
    for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(s[r], want[r]) << mode << " row " << r + 1;
    EXPECT_EQ(t.cursor(), read_done_cursor) << mode;
    t.keys("k");
    ASSERT_TRUE(at_menu(t));
    t.keys("2");
    ASSERT_TRUE(t.wait_row(2, "Writing... OK!", std::chrono::seconds(30))) << t.dump();
    EXPECT_EQ(t.screen()[2], "Press any key to return main menu");
    EXPECT_EQ(t.cursor(), write_done_cursor) << mode;
    t.keys("k");
    ASSERT_TRUE(at_menu(t));
    t.keys("Escape");
    EXPECT_EQ(wait_file(dir.file("status")), "0\n");
    EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before"))) << mode;
  }
}

// Alt with a punctuation key is 0 and the key's scan code, as on a PC: Alt+, is 51, which the
// menu takes as "3" (the editor); Alt+. is 52, which it ignores. Neither is ESC.
TEST(menu_e2e, alt_with_a_punctuation_key_is_its_scan_code_never_esc) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  put_script(dir, "hiew.exe", "touch edited\n");
  tmux_session t(dir.path(), recorded("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t));
  t.keys("M-. M-/ M-;");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(file_exists(dir.file("status"))) << "Alt with punctuation acted as ESC";
  EXPECT_FALSE(file_exists(dir.file("edited")));
  t.keys("M-,");
  wait_file(dir.file("edited"));
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
}

// No hiew.exe on the PATH: the shell's words stay on the screen under the menu, with the prompt
// below them, until a key; an editor that ran and failed returns at once.
TEST(menu_e2e, an_editor_that_cannot_start_is_said_until_a_key) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session t(dir.path(), recorded("PATH=/usr/bin:/bin TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  ASSERT_TRUE(t.wait_row(8, "Press any key to return main menu")) << t.dump();
  EXPECT_NE(t.screen()[6].find("hiew.exe: not found"), std::string::npos) << t.dump();
  for (size_t r = 0; r < main_menu_screen.size(); ++r) EXPECT_EQ(t.screen()[r], main_menu_screen[r]) << "row " << r + 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.screen()[7], "Press any key to return main menu") << "it waits";
  t.keys("Escape");  // the prompt's key, not the menu's: the program goes on
  EXPECT_TRUE(t.wait_row(7, "")) << t.dump();
  ASSERT_TRUE(at_menu(t));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(file_exists(dir.file("status")));
  // An editor of our own that exits 1 has run: back to the menu at once.
  put_script(dir, "hiew.exe", "touch ran\nexit 1\n");
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
  std::filesystem::remove(dir.file("status"));
  tmux_session t2(dir.path(), recorded("PATH=" + dir.path() + ":/usr/bin:/bin TMS370_LINE=sim " + program));
  ASSERT_TRUE(at_menu(t2));
  t2.keys("3");
  wait_file(dir.file("ran"));
  ASSERT_TRUE(at_menu(t2));
  EXPECT_EQ(t2.screen()[7], "");
  t2.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
}

// In a terminal whose own mode has no output processing (the shell runs in it), the shell's words
// leave the cursor mid-row: the prompt below them still starts at column 1; and a start-up
// error's rows each start at column 1 too.
TEST(menu_e2e, the_missing_editor_prompt_and_start_up_errors_start_at_column_1_in_any_mode) {
  SKIP_WITHOUT_TMUX();
  for (const char* mode : {"-opost", "raw", "-onlcr"}) {
    temp_dir dir;
    tmux_session t(dir.path(), std::string("stty ") + mode + "; " + recorded("PATH=/usr/bin:/bin TMS370_LINE=sim " + program));
    ASSERT_TRUE(at_menu(t)) << mode;
    t.keys("3");
    ASSERT_TRUE(t.wait_for([](const std::vector<std::string>& rows) {
      for (const std::string& r : rows)
        if (r.find("Press any key to return main menu") != std::string::npos) return true;
      return false;
    })) << mode << "\n" << t.dump();
    auto s = t.screen();
    size_t r = 0;
    while (r < s.size() && s[r].find("Press any key") == std::string::npos) ++r;
    EXPECT_EQ(s[r], "Press any key to return main menu") << mode << ": it starts at column 1\n" << t.dump();
    t.keys("k");
    ASSERT_TRUE(at_menu(t));
    t.keys("Escape");
    EXPECT_EQ(wait_file(dir.file("status")), "0\n");
    tmux_session t2(dir.path(), std::string("clear; stty ") + mode + "; TMS370_LINE=/nonexistent/tty " + program +
                                    "; echo; stty sane; sleep 60");
    ASSERT_TRUE(t2.wait_for([](const std::vector<std::string>& rows) {
      for (const std::string& r : rows)
        if (r.find("says what each one is") != std::string::npos) return true;
      return false;
    })) << t2.dump();
    auto rows = t2.screen();
    EXPECT_EQ(rows[0], "tms370: /nonexistent/tty: No such file or directory") << mode << "\n" << t2.dump();
    for (size_t k = 1; k < rows.size() && !rows[k].empty(); ++k)
      EXPECT_NE(rows[k][0], ' ') << mode << ": row " << k + 1 << " does not start at column 1\n" << t2.dump();
  }
}

// When the command interpreter itself cannot start, that is said, not the shell's "not found"
// (a mount namespace of the test's own puts a file that cannot be run over /bin/sh).
TEST(menu_e2e, an_interpreter_that_cannot_start_is_said_so) {
  SKIP_WITHOUT_TMUX();
  if (std::system("unshare -m --propagation private true 2> /dev/null") != 0) GTEST_SKIP() << "unshare -m is not allowed here";
  temp_dir dir;
  write_file(dir.file("not-a-program"), {'x', '\n'});
  chmod(dir.file("not-a-program").c_str(), 0644);
  tmux_session t(dir.path(), "unshare -m --propagation private /bin/bash -c 'mount --bind not-a-program /bin/sh && "
                             "TMS370_LINE=sim exec " + program + "'; echo $? > status; sleep 60");
  ASSERT_TRUE(at_menu(t)) << t.dump();
  t.keys("3");
  ASSERT_TRUE(t.wait_row(9, "Press any key to return main menu")) << t.dump();
  EXPECT_EQ(t.screen()[7], "hiew.exe tms370.bin: the command interpreter could not be started") << t.dump();
  t.keys("k");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
}

TEST(menu_e2e, refuses_to_start_without_a_terminal_or_with_an_unknown_line) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  std::string cmd = "TMS370_LINE=sim " + program + " < /dev/null > out 2> err";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  EXPECT_NE(wait_file(dir.file("err")).find("not a terminal"), std::string::npos);
  tmux_session t(dir.path(), recorded("TMS370_LINE=/nonexistent/tty " + program + " 2> err2"));
  EXPECT_EQ(wait_file(dir.file("status")), "1\n");
  EXPECT_NE(wait_file(dir.file("err2")).find("/nonexistent/tty: No such file or directory"), std::string::npos);
  EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
}
// The title's sequences go only to a terminal that may know them.
TEST(menu_e2e, no_title_bytes_into_a_pipe_or_to_a_dumb_terminal) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  for (const char* how : {"TERM=dumb", "TERM=", "TERM=xterm"}) {
    std::remove(dir.file("status").c_str());
    tmux_session t(dir.path(), std::string(how) + " TMS370_LINE=sim " + program + " | cat -v > out; echo $? > status; sleep 60");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    t.keys("Escape");
    EXPECT_EQ(wait_file(dir.file("status")), "0\n") << how;
    std::string out = wait_file(dir.file("out"));
    EXPECT_NE(out.find("Select number:"), std::string::npos) << how << ": " << out;
    EXPECT_EQ(out.find("]2;"), std::string::npos) << how << ": " << out;
    EXPECT_EQ(out.find("[22;0t"), std::string::npos) << how << ": " << out;
  }
  // On the terminal itself with a TERM that knows titles, they are there.
  tmux_session t(dir.path(), "TERM=xterm TMS370_LINE=sim " + program + "; sleep 60");
  ASSERT_TRUE(at_menu(t));
  EXPECT_EQ(t.title(), "tms370");
}

TEST(menu_e2e, closed_standard_streams_are_refused_or_held) {
  SKIP_WITHOUT_TMUX();
  temp_dir dir;
  tmux_session t(dir.path(), "TMS370_LINE=sim " + program + " >&- 2> err; echo $? > status; TMS370_LINE=sim " + program +
                                 " <&- 2> err0; echo $? > status0; sleep 60");
  EXPECT_EQ(wait_file(dir.file("status")), "1\n");
  EXPECT_EQ(wait_file(dir.file("err")), "tms370: standard output: closed; the menu has nowhere to go\n");
  EXPECT_EQ(wait_file(dir.file("status0")), "1\n");
  EXPECT_NE(wait_file(dir.file("err0")).find("standard input: not a terminal"), std::string::npos);
}

TEST(menu_e2e, refuses_its_own_terminal_as_the_line) {
  SKIP_WITHOUT_TMUX();
  for (std::string line : {"/dev/tty", "$(tty)"}) {
    temp_dir dir;
    tmux_session t(dir.path(), recorded("TMS370_LINE=" + line + " " + program + " 2> err"));
    EXPECT_EQ(wait_file(dir.file("status")), "1\n") << line << "\n" << t.dump();
    std::string err = wait_file(dir.file("err"));
    EXPECT_NE(err.find("this is the terminal tms370 runs in"), std::string::npos) << line << ": " << err;
    EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before"))) << line;
  }
}

#ifdef TMS370_X86_PORTS
TEST(menu_e2e, refuses_the_ports_line_where_the_kernel_refuses_port_access) {
  SKIP_WITHOUT_TMUX();
  // Probed as the user the program runs as, and with access asked for (a release is granted to
  // anyone): only where that is refused, or the program would program a real UART.
  int err = as_unprivileged([] {
    if (ioperm(0x3F8, 8, 1) != 0) return errno;
    ioperm(0x3F8, 8, 0);
    return 0;
  });
  ASSERT_GE(err, 0) << "the probe did not run";
  if (err == 0) GTEST_SKIP() << "this kernel grants port access to an unprivileged user";
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  std::string as_user = "setpriv --reuid=" + std::to_string(unprivileged_uid()) +
                        " --regid=" + std::to_string(unprivileged_gid()) + " --clear-groups ";
  tmux_session t(dir.path(), recorded("TMS370_LINE=ports " + as_user + program + " 2> err"));
  EXPECT_EQ(wait_file(dir.file("status")), "1\n");
  std::string err_text = wait_file(dir.file("err"));
  EXPECT_NE(err_text.find("tms370: ports 0x3F8-0x3FF: "), std::string::npos) << err_text;
  EXPECT_NE(err_text.find("TMS370_LINE=/dev/ttyS0"), std::string::npos) << err_text;
  if (err == EPERM) {
    EXPECT_NE(err_text.find("Port access needs root"), std::string::npos) << err_text;
  } else if (err == ENOSYS) {
    EXPECT_NE(err_text.find("built without port access"), std::string::npos) << err_text;
  }
  EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
}
#endif
}  // namespace
