// The real tms370 in tmux, with the process's own defaults: every signal that ends it gives the
// terminal, its title and the line's settings back; a file size limit is an error on the
// screen; an image that is a FIFO or a device; the editor and the signals that reach tms370
// while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "passes/image_fixture.h"
#include "support/bytes.h"
#include "support/menu_driver.h"
#include "support/scripts.h"
#include "support/target_proc.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {
using namespace std::chrono_literals;
const std::string program = TMS370_BIN;

struct ways_out : ::testing::Test {
  temp_dir dir;
  void SetUp() override { SKIP_WITHOUT_TMUX(); }
  // tms370 started by a shell that keeps its pid, the terminal's mode before and after, and the
  // exit status; the shell's own title stands before it.
  std::string run(const std::string& env, const std::string& before = "") {
    return "printf '\\033]2;the shell\\007'; stty -g > before; " + before + "sh -c 'echo $$ > pid; exec env " + env +
           " " + program + "'; echo $? > status; stty -g > after; sleep 60";
  }
  pid_t pid() { return static_cast<pid_t>(std::stol(wait_file(dir.file("pid")))); }
  void expect_handed_back(tmux_session& t, const std::string& status) {
    EXPECT_EQ(wait_file(dir.file("status")), status) << t.dump();
    EXPECT_EQ(wait_file(dir.file("after")), wait_file(dir.file("before")));
    EXPECT_EQ(t.title(), "the shell");
  }
};

class end_signal : public ways_out, public ::testing::WithParamInterface<int> {};

// During a paced read, so that the title shows the progress and the line is busy.
TEST_P(end_signal, during_a_read_gives_back_the_terminal_and_its_title) {
  int sig = GetParam();
  tmux_session t(dir.path(), run("TMS370_LINE=sim"));
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
  std::this_thread::sleep_for(300ms);
  kill(pid(), sig);
  expect_handed_back(t, std::to_string(128 + sig) + "\n");
  EXPECT_FALSE(file_exists(dir.file("tms370.bin")));
}

INSTANTIATE_TEST_SUITE_P(signals, end_signal,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param) ? sigabbrev_np(info.param) : "RT"); });

TEST_F(ways_out, a_file_size_limit_is_an_error_on_the_screen_and_the_old_image_stays) {
  // As a shell would start it: SIGXFSZ at its default, so that only the program can ignore it.
  signal(SIGXFSZ, SIG_DFL);
  target_proc target(target_bin, dir.file("line"), {});
  write_file(dir.file("tms370.bin"), pattern(512, 4));
  tmux_session t(dir.path(), run("TMS370_LINE=" + dir.file("line"), "ulimit -f 20; "));
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "2"));
  ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!", 240s)) << t.dump();  // 57,856 addresses under the sanitizers, on a busy machine
  EXPECT_EQ(t.screen()[10], "Press any key to return main menu");
  EXPECT_EQ(t.screen()[11], "tms370.bin: File too large");
  EXPECT_EQ(read_file(dir.file("tms370.bin")), pattern(512, 4));
  t.keys("k");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  expect_handed_back(t, "0\n");
  for (const std::string& n : folder(dir.path())) EXPECT_EQ(n.find(".tms370-"), std::string::npos) << "left: " << n;
}

TEST_F(ways_out, an_image_that_is_a_fifo_is_refused_at_once_and_a_device_is_written_into) {
  ASSERT_EQ(mkfifo(dir.file("tms370.bin").c_str(), 0600), 0);
  {
    // The write pass cannot wait for a writer: the open-failure path at once, below the menu.
    tmux_session t(dir.path(), run("TMS370_LINE=sim"));
    ASSERT_TRUE(at_menu(t));
    t.keys("2");
    ASSERT_TRUE(t.wait_row(7, "Error open temporary file.", 5s)) << t.dump();
    expect_handed_back(t, "1\n");
  }
  std::filesystem::remove(dir.file("status"));
  {
    // A read with no reader on the FIFO: refused before the first frame, on row 11.
    tmux_session t(dir.path(), run("TMS370_LINE=sim"));
    ASSERT_TRUE(at_menu(t));
    ASSERT_TRUE(read_choice(t, "1"));
    ASSERT_TRUE(t.wait_row(11, "Error open temporary file.", 5s)) << t.dump();
    expect_handed_back(t, "1\n");
  }
  std::filesystem::remove(dir.file("tms370.bin"));
  std::filesystem::remove(dir.file("status"));
  if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  ASSERT_EQ(symlink("null", dir.file("tms370.bin").c_str()), 0);
  {
    // The write pass refuses a device by what it is, without an open (which raises a real port's
    // DTR and RTS): the node is never opened.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.file("null").c_str(), IN_OPEN), 0);
    tmux_session t(dir.path(), run("TMS370_LINE=sim"));
    ASSERT_TRUE(at_menu(t));
    t.keys("2");
    ASSERT_TRUE(t.wait_row(7, "Error open temporary file.", 5s)) << t.dump();
    expect_handed_back(t, "1\n");
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    ::close(watch);
    std::filesystem::remove(dir.file("status"));
  }
  tmux_session t(dir.path(), run("TMS370_LINE=sim"));
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  struct stat st;
  ASSERT_EQ(stat(dir.file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("tms370.bin")));
  t.keys("k");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");
  expect_handed_back(t, "0\n");
}

TEST_F(ways_out, a_signal_while_the_editor_runs_goes_to_the_editor_and_then_ends_tms370) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    std::filesystem::remove(dir.file("status"));
    std::filesystem::remove(dir.file("editor-got"));
    std::filesystem::remove(dir.file("editor-up"));
    put_script(dir, "hiew.exe", "trap 'echo got > editor-got; exit 0' TERM HUP QUIT\necho up > editor-up\n"
                    "i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n");
    tmux_session t(dir.path(), run("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim"));
    ASSERT_TRUE(at_menu(t));
    t.keys("3");
    ASSERT_EQ(wait_file(dir.file("editor-up")), "up\n");
    kill(pid(), sig);
    EXPECT_NE(wait_file(dir.file("editor-got")), "") << "signal " << sig << " did not reach the editor";
    expect_handed_back(t, std::to_string(128 + sig) + "\n");
  }
}

TEST_F(ways_out, ctrl_c_in_the_editor_is_the_editors_and_the_menu_comes_back) {
  put_script(dir, "hiew.exe", "trap 'echo int > editor-got; exit 0' INT\necho up > editor-up\n"
                  "i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n");
  tmux_session t(dir.path(), run("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim"));
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  ASSERT_EQ(wait_file(dir.file("editor-up")), "up\n");
  t.keys("C-c");
  EXPECT_EQ(wait_file(dir.file("editor-got")), "int\n");
  ASSERT_TRUE(at_menu(t));
  EXPECT_FALSE(file_exists(dir.file("status")));
  t.keys("Escape");
  expect_handed_back(t, "0\n");
}

TEST_F(ways_out, an_editor_that_ignores_the_signal_keeps_tms370_no_longer_than_5_s) {
  put_script(dir, "hiew.exe", "trap '' TERM\necho up > editor-up\ni=0; while [ $i -lt 150 ]; do sleep 0.1; i=$((i+1)); done\n");
  tmux_session t(dir.path(), run("PATH=" + dir.path() + ":$PATH TMS370_LINE=sim"));
  ASSERT_TRUE(at_menu(t));
  t.keys("3");
  ASSERT_EQ(wait_file(dir.file("editor-up")), "up\n");
  auto t0 = std::chrono::steady_clock::now();
  kill(pid(), SIGTERM);
  EXPECT_EQ(wait_file(dir.file("status"), 12s), "143\n");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 9s);
}

// TMS370_TRACE: the trace of a read cancelled with ESC, and of one ended by a signal; a trace
// FILE that is the terminal itself ends the program before the menu.
TEST_F(ways_out, the_trace_holds_the_bytes_and_the_esc_and_survives_a_signal) {
  target_proc target(target_bin, dir.file("line"), {"--silent-from", "1E03"});
  {
    tmux_session t(dir.path(), run("TMS370_LINE=" + dir.file("line") + " TMS370_TRACE=t.log"));
    ASSERT_TRUE(at_menu(t));
    ASSERT_TRUE(read_choice(t, "1"));
    ASSERT_TRUE(t.wait_row(10, "Reading...")) << t.dump();
    std::this_thread::sleep_for(300ms);
    t.keys("Escape");
    ASSERT_TRUE(t.wait_row(10, "Reading... ERROR!")) << t.dump();
    t.keys("k");
    ASSERT_TRUE(at_menu(t));
    t.keys("Escape");
    expect_handed_back(t, "0\n");
  }
  auto bytes = read_file(dir.file("t.log"));
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("# 0.000000 tms370 trace 1: line " + dir.file("line") + ", 9600 8N1, ", 0), 0u) << text;
  EXPECT_NE(text.find("read pass: EEPROM 0x1E00-0x1FFF"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("> 1E  0x1E03 1/4\n# [0-9.]+ ESC at 0x1E03 1/4 on " + dir.file("line") + "\n"))) << text;
  EXPECT_NE(text.find("read pass: ERROR"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n# [0-9.]+ ended: ESC\n$"))) << "the last line says how the run ended";
  // Ended by a signal in the middle of a read: the trace is there all the same.
  kill(target.pid(), SIGUSR2);
  std::filesystem::remove(dir.file("status"));
  std::filesystem::remove(dir.file("t.log"));
  target_proc paced(target_bin, dir.file("line2"), {"--pace"});
  {
    tmux_session t(dir.path(), run("TMS370_LINE=" + dir.file("line2") + " TMS370_TRACE=t.log"));
    ASSERT_TRUE(at_menu(t));
    ASSERT_TRUE(read_choice(t, "1"));
    std::this_thread::sleep_for(800ms);
    kill(pid(), SIGTERM);
    expect_handed_back(t, "143\n");
  }
  bytes = read_file(dir.file("t.log"));
  text.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("# 0.000000 tms370 trace 1:", 0), 0u);
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 100);
  EXPECT_TRUE(std::regex_search(text, std::regex("\n# [0-9]+\\.[0-9]{6} ended by SIGTERM\n$"))) << text.substr(text.size() - 200);
  // The terminal itself, or a folder: the program ends before the menu.
  for (const char* bad : {"/dev/tty", "."}) {
    std::filesystem::remove(dir.file("status"));
    tmux_session t(dir.path(), run("TMS370_LINE=sim TMS370_TRACE=" + std::string(bad)));
    EXPECT_EQ(wait_file(dir.file("status")), "1\n") << bad << "\n" << t.dump();
  }
}

// A trace into a FIFO whose reader does not read: at ESC in the menu the program waits for the
// reader with the terminal still its own, so a second ESC gives the trace up; the status is 1
// and the words come after the screen is handed back. The image file as the trace is refused.
TEST_F(ways_out, a_stalled_trace_is_given_up_with_esc_and_fails_the_run) {
  ASSERT_EQ(mkfifo(dir.file("tfifo").c_str(), 0600), 0);
  int keep_open = ::open(dir.file("tfifo").c_str(), O_RDWR);  // a reader that never reads
  ASSERT_GE(keep_open, 0);
  tmux_session t(dir.path(), "printf '\\033]2;the shell\\007'; stty -g > before; TMS370_LINE=sim TMS370_TRACE=tfifo " +
                                 program + " 2> err; echo $? > status; stty -g > after; sleep 60");
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  t.keys("k");
  ASSERT_TRUE(at_menu(t));
  t.keys("Escape");  // the trace (some 100 KB) stalls in the full FIFO
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(file_exists(dir.file("status"))) << "it waits for the reader";
  t.keys("Escape");
  expect_handed_back(t, "1\n");
  EXPECT_EQ(wait_file(dir.file("err")), "tms370: trace tfifo: Operation canceled; the trace is cut short\n");
  ::close(keep_open);
  // TMS370_TRACE naming the image file, by whatever name: refused before the menu.
  write_file(dir.file("tms370.bin"), {1, 2, 3});
  ASSERT_EQ(symlink("tms370.bin", dir.file("alias").c_str()), 0);
  std::filesystem::remove(dir.file("status"));
  tmux_session t2(dir.path(), "TMS370_LINE=sim TMS370_TRACE=alias " + program + " 2> err; echo $? > status; sleep 60");
  EXPECT_EQ(wait_file(dir.file("status")), "1\n") << t2.dump();
  EXPECT_EQ(wait_file(dir.file("err")),
            "tms370: TMS370_TRACE: alias is the image file tms370.bin itself; the trace would mix with the image\n");
  EXPECT_EQ(read_file(dir.file("tms370.bin")), (std::vector<unsigned char>{1, 2, 3}));
  // And where there is no image file yet: refused having made nothing, so that no empty image
  // is left for the next write pass to send as 512 zeros.
  std::filesystem::create_directory(dir.file("empty"));
  tmux_session t3(dir.file("empty"), "TMS370_LINE=sim TMS370_TRACE=tms370.bin " + program + " 2> ../err3; echo $? > ../status3; sleep 60");
  EXPECT_EQ(wait_file(dir.file("status3")), "1\n") << t3.dump();
  EXPECT_EQ(wait_file(dir.file("err3")),
            "tms370: TMS370_TRACE: tms370.bin is the image file tms370.bin itself; the trace would mix with the image\n");
  for (const std::string& n : folder(dir.file("empty")))
    EXPECT_EQ(n.rfind("tmux", 0), 0u) << "made: " << n;  // tmux's own socket alone
}

// The menu's trace is written out as it goes: a SIGKILL, which no program can catch, leaves it
// up to the last event, the pass's bytes with it.
TEST_F(ways_out, a_kill_leaves_the_trace_up_to_its_last_event) {
  tmux_session t(dir.path(), run("TMS370_LINE=sim TMS370_TRACE=t.log"));
  ASSERT_TRUE(at_menu(t));
  ASSERT_TRUE(read_choice(t, "1"));
  ASSERT_TRUE(t.wait_row(10, "Reading... OK!", 20s)) << t.dump();
  // The pass's last event reaches the file while the program still runs.
  bool written = false;
  for (int i = 0; i < 100 && !written; ++i) {
    auto b = read_file(dir.file("t.log"));
    written = std::string(b.begin(), b.end()).find("read pass: OK\n") != std::string::npos;
    if (!written) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(written) << "the trace waits for the end";
  kill(pid(), SIGKILL);
  EXPECT_EQ(wait_file(dir.file("status")), "137\n") << t.dump();
  auto bytes = read_file(dir.file("t.log"));
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("# 0.000000 tms370 trace 1: line sim, 9600 8N1, ", 0), 0u) << text.substr(0, 200);
  size_t sent = 0;
  for (size_t at = text.find(" > "); at != std::string::npos; at = text.find(" > ", at + 1)) ++sent;
  EXPECT_EQ(sent, 2048u);
  EXPECT_NE(text.find("read pass: OK\n"), std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
}

// A device named as the line that is in fact a terminal: its settings come back as they were.
TEST_F(ways_out, the_lines_own_settings_come_back_on_esc_and_on_a_signal) {
  for (int sig : {0, SIGTERM, SIGHUP}) {
    std::filesystem::remove(dir.file("status"));
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    struct termios original {};
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    cfsetispeed(&original, B38400);
    cfsetospeed(&original, B38400);
    original.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &original), 0);
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    tmux_session t(dir.path(), run(std::string("TMS370_LINE=") + name));
    ASSERT_TRUE(at_menu(t));
    struct termios during {};
    tcgetattr(slave, &during);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
    EXPECT_FALSE(during.c_lflag & ICANON);
    if (sig) kill(pid(), sig);
    else t.keys("Escape");
    expect_handed_back(t, std::to_string(sig ? 128 + sig : 0) + "\n");
    struct termios after {};
    tcgetattr(slave, &after);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&original)) << "signal " << sig;
    EXPECT_EQ(after.c_lflag, original.c_lflag) << "signal " << sig;
    EXPECT_EQ(after.c_iflag, original.c_iflag) << "signal " << sig;
    EXPECT_EQ(after.c_oflag, original.c_oflag) << "signal " << sig;
    EXPECT_EQ(after.c_cflag, original.c_cflag) << "signal " << sig;
    ::close(slave);
    ::close(master);
  }
}
}  // namespace
