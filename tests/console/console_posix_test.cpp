// The terminal console over a real pseudo-terminal: raw input, key translation, the break,
// and the terminal handed back on every way out.
#include "console/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <filesystem>
#include <set>
#include <string>
#include <memory>
#include <thread>

#include "link/exchange.h"
#include "link/uart.h"
#include "ports/backends.h"
#include "ports/uart8250.h"
#include "sim/sim_wire.h"
#include "support/temp_dir.h"

namespace {
using namespace std::chrono_literals;

// A child process whose standard input and output are the slave side of a new pty; the test
// keeps the master side and its own handle on the slave, to look at its mode.
struct pty_child {
  int master = -1, slave = -1, report = -1;
  pid_t pid = -1;
  struct termios original {};

  explicit pty_child(const std::function<void(posix_console&, int report_fd)>& body) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave, &original);
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      ::close(master);
      ::close(p[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      posix_console con;
      if (con.open()) _exit(90);
      if (::write(p[1], "open\n", 5) != 5) _exit(93);
      body(con, p[1]);
      _exit(91);
    }
    ::close(p[1]);
    report = p[0];
    if (reports(1) != "open\n") throw std::runtime_error("the child did not open its console");
  }
  ~pty_child() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ::close(master);
    ::close(slave);
    ::close(report);
  }
  void send(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  // The child's next `lines` reports, each a line; later ones stay for the next call.
  mutable std::string pending;
  std::string reports(size_t lines, std::chrono::milliseconds most = 5000ms) const {
    auto until = std::chrono::steady_clock::now() + most;
    auto complete = [&] { return static_cast<size_t>(std::count(pending.begin(), pending.end(), '\n')) >= lines; };
    while (!complete() && std::chrono::steady_clock::now() < until) {
      struct pollfd pf {report, POLLIN, 0};
      if (::poll(&pf, 1, 50) > 0) {
        char buf[256];
        ssize_t n = ::read(report, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
      }
      drain();
    }
    size_t cut = 0;
    for (size_t i = 0; i < lines && cut < pending.size(); ++i) {
      size_t nl = pending.find('\n', cut);
      cut = nl == std::string::npos ? pending.size() : nl + 1;
    }
    std::string got = pending.substr(0, cut);
    pending.erase(0, cut);
    return got;
  }
  // What the child has printed on its screen so peer; reading it also keeps the pty moving.
  mutable std::string screen;
  void drain() const {
    char buf[512];
    struct pollfd pf {master, POLLIN, 0};
    while (::poll(&pf, 1, 0) > 0 && (pf.revents & POLLIN)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<size_t>(n));
    }
  }
  int wait_status() const {
    int st = 0;
    for (int i = 0; i < 500; ++i) {
      drain();
      if (waitpid(pid, &st, WNOHANG) == pid) return st;
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  bool restored() const {
    struct termios now {};
    tcgetattr(slave, &now);
    return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag && now.c_oflag == original.c_oflag;
  }
};

void say(int fd, const std::string& s) {
  std::string line = s + "\n";
  if (::write(fd, line.data(), line.size()) < 0) _exit(92);
}

// The key watch's thread takes none of the process's signals: they are the program's, and a
// SIGINT or SIGTERM the thread took would run their handlers beside the main thread's work.
// Read from the kernel: every signal but the unblockable two is blocked in the thread.
TEST(posix_console, the_key_watch_thread_blocks_every_signal) {
  pty_child child([](posix_console&, int r) {
    // The open started the watch: the process's one thread besides the main one.
    std::string blocked;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      if (e.path().filename() == std::to_string(getpid())) continue;
      std::ifstream status(e.path() / "status");
      for (std::string row; std::getline(status, row);)
        if (row.rfind("SigBlk:", 0) == 0) blocked = row.substr(7);
    }
    say(r, blocked.empty() ? "no thread" : blocked);
    _exit(0);
  });
  std::string blocked = child.reports(1);
  ASSERT_NE(blocked, "no thread\n");
  unsigned long long mask = std::stoull(blocked, nullptr, 16);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGURG, SIGTSTP, SIGCONT, SIGUSR1, SIGALRM, SIGPIPE, SIGWINCH})
    EXPECT_TRUE(mask & (1ull << (sig - 1))) << "signal " << sig << " not blocked in the key watch: " << blocked;
}

TEST(posix_console, keys_arrive_raw_and_translated) {
  pty_child child([](posix_console& con, int r) {
    for (int i = 0; i < 9; ++i) say(r, std::to_string(con.get()));
    _exit(0);
  });
  child.send("\x1b[A");    // 0 72
  child.send("\x1bOP");    // 0 59
  child.send("\x03");      // Ctrl-C is a plain code at getch
  child.send("\r");        // Enter as CR, not translated
  child.send("\x1bn");     // Alt+N: 0 49
  child.send("\x11");      // Ctrl-Q reaches the program (no flow control)
  EXPECT_EQ(child.reports(9), "0\n72\n0\n59\n3\n13\n0\n49\n17\n");
}

TEST(posix_console, a_lone_esc_is_told_from_a_sequence_by_a_short_wait) {
  pty_child child([](posix_console& con, int r) {
    for (int i = 0; i < 3; ++i) say(r, std::to_string(con.get()));
    _exit(0);
  });
  child.send("\x1b");
  std::this_thread::sleep_for(300ms);
  child.send("\x1b[B");
  EXPECT_EQ(child.reports(3), "27\n0\n80\n");
}

TEST(posix_console, input_is_raw_and_output_keeps_cr_lf_while_open) {
  pty_child child([](posix_console& con, int r) {
    say(r, "ready");
    con.get();
    con.put("a\nb");
    say(r, "done");
    con.get();
    _exit(0);
  });
  ASSERT_EQ(child.reports(1), "ready\n");
  struct termios t {};
  tcgetattr(child.slave, &t);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
  EXPECT_TRUE(t.c_oflag & OPOST);
  child.send("x");
  EXPECT_EQ(child.reports(1), "done\n");
  child.drain();
  EXPECT_NE(child.screen.find("a\r\nb"), std::string::npos);
  child.send("x");
}

TEST(posix_console, kbhit_never_waits_and_leaves_the_key) {
  pty_child child([](posix_console& con, int r) {
    say(r, con.hit() ? "hit" : "none");
    say(r, "ready");
    while (!con.hit()) {}
    say(r, con.hit() ? "still" : "gone");
    say(r, std::to_string(con.get()));
    _exit(0);
  });
  EXPECT_EQ(child.reports(2), "none\nready\n");
  child.send("q");
  EXPECT_EQ(child.reports(2), "still\n113\n");
}

TEST(posix_console, a_cut_off_sequence_typed_during_a_read_is_no_key_and_stalls_nothing) {
  // kbhit and getch together, under the line's waits: a read of 256 addresses on the paced
  // simulated target (about 2 s), with ESC O, ESC [ 1 ; and last ESC [ typed during it.
  pty_child child([](posix_console& con, int r) {
    set_console(&con);
    loader target = make_loader();
    sim_wire wire(target, sim_paced, con);
    uart8250 uart(wire);
    set_ports(&uart);
    init_com();
    say(r, "ready");
    uint32_t adr = 0x1E00;
    for (uint8_t byte = 0; adr <= 0x1EFF && send_adr(static_cast<uint16_t>(adr)) && fetch_byte(byte); ++adr) {}
    say(r, adr > 0x1EFF ? "read done" : "read failed");
    say(r, con.hit() ? "a key waits" : "no key waits");
    _exit(0);
  });
  ASSERT_EQ(child.reports(1), "ready\n");
  for (const char* seq : {"\x1bO", "\x1b[1;", "\x1b["}) {
    std::this_thread::sleep_for(300ms);
    child.send(seq);
  }
  // ESC O on its own is Alt+O, a key that the wait drops; the other two are nothing.
  EXPECT_EQ(child.reports(2, 15000ms), "read done\nno key waits\n");
}

// A wait for an answer on a real line is one read of the device while the keyboard is heard by
// a thread; a key that comes at any moment of it (before the read has begun as much as during
// it) still ends the wait at once: a lone ESC after its settling time, Ctrl-C as the break.
TEST(posix_console, esc_and_ctrl_c_end_a_wait_on_a_silent_line_at_once) {
  int line_master = -1, line_slave = -1;
  char line_name[64];
  ASSERT_EQ(openpty(&line_master, &line_slave, line_name, nullptr, nullptr), 0);
  ::close(line_slave);
  pty_child child([&](posix_console& con, int r) {
    set_console(&con);
    std::unique_ptr<far_end> far;
    if (open_serial(line_name, con, far)) _exit(94);
    uart8250 uart(*far);
    set_ports(&uart);
    init_com();
    say(r, con.waits_in_reads() ? "reads" : "sleeps");
    for (;;) {
      transmite(0x1E);
      auto t0 = std::chrono::steady_clock::now();
      say(r, "waiting");
      int got = recive();
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      say(r, (got < 0 ? "cancelled " : "answered ") + std::to_string(ms));
      while (con.hit()) con.get();
    }
  });
  ASSERT_EQ(child.reports(1), "reads\n") << "the wait sleeps on the device and the terminal together";
  // ESC at offsets across the read's tenth of a second, the first before the read can have begun.
  for (int offset_ms : {0, 3, 17, 45, 71, 99, 130}) {
    ASSERT_EQ(child.reports(1), "waiting\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms));
    auto t0 = std::chrono::steady_clock::now();
    child.send("\x1b");
    std::string said = child.reports(1, 2000ms);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(said.rfind("cancelled ", 0), 0u) << said;
    EXPECT_GE(ms, 35) << "a lone ESC is settled after its 40 ms, offset " << offset_ms;
    EXPECT_LT(ms, 90) << "ESC waited for the read to end, offset " << offset_ms;
  }
  ASSERT_EQ(child.reports(1), "waiting\n");
  std::this_thread::sleep_for(20ms);
  auto t0 = std::chrono::steady_clock::now();
  child.send("\x03");
  int st = child.wait_status();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60ms) << "Ctrl-C waited for the read to end";
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
  EXPECT_TRUE(child.restored());
  ::close(line_master);
}

// The title sequence that gives the terminal its own title back.
const std::string title_back = "\x1b[23;0t";

TEST(posix_console, a_split_sequence_is_one_key_not_an_esc) {
  // ESC, then the rest of the cursor key a few milliseconds later, while the line's wait polls.
  pty_child child([](posix_console& con, int r) {
    say(r, "polling");
    while (!con.hit()) {}
    int first = con.get();
    say(r, std::to_string(first) + " " + std::to_string(con.get()));
    _exit(0);
  });
  ASSERT_EQ(child.reports(1), "polling\n");
  child.send("\x1b");
  std::this_thread::sleep_for(5ms);
  child.send("[A");
  EXPECT_EQ(child.reports(1), "0 72\n");
}

TEST(posix_console, ctrl_c_at_kbhit_ends_as_sigint_with_the_terminal_and_title_given_back) {
  pty_child child([](posix_console& con, int r) {
    con.title("tms370: reading");
    say(r, "polling");
    for (;;) con.hit();
  });
  ASSERT_EQ(child.reports(1), "polling\n");
  child.send("\x03");
  int st = child.wait_status();
  ASSERT_TRUE(WIFSIGNALED(st)) << st;
  EXPECT_EQ(WTERMSIG(st), SIGINT);
  EXPECT_TRUE(child.restored());
  child.drain();
  EXPECT_NE(child.screen.find(title_back), std::string::npos) << "the title was not given back";
}

TEST(posix_console, every_signal_that_ends_the_program_and_end_give_the_terminal_back) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGIO,
                  SIGPWR, SIGRTMIN, 0}) {
    pty_child child([](posix_console& con, int r) {
      con.title("tms370: reading");
      say(r, "waiting");
      con.get();
      con.end(7);
    });
    ASSERT_EQ(child.reports(1), "waiting\n");
    if (sig) kill(child.pid, sig);
    else child.send("k");
    int st = child.wait_status();
    if (sig) {
      ASSERT_TRUE(WIFSIGNALED(st)) << sig;
      EXPECT_EQ(WTERMSIG(st), sig);
    } else {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 7);
    }
    EXPECT_TRUE(child.restored()) << sig;
    child.drain();
    EXPECT_NE(child.screen.find(title_back), std::string::npos) << "signal " << sig << ": the title was not given back";
  }
}

TEST(posix_console, a_stop_hands_the_terminal_back_and_continuing_takes_it_again) {
  pty_child child([](posix_console& con, int r) {
    say(r, std::to_string(con.get()));
    _exit(0);
  });
  kill(child.pid, SIGTSTP);
  int st = 0;
  ASSERT_EQ(waitpid(child.pid, &st, WUNTRACED), child.pid);
  ASSERT_TRUE(WIFSTOPPED(st));
  EXPECT_TRUE(child.restored());
  kill(child.pid, SIGCONT);
  std::this_thread::sleep_for(100ms);
  struct termios t {};
  tcgetattr(child.slave, &t);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  child.send("z");
  EXPECT_EQ(child.reports(1), "122\n");
}

TEST(posix_console, the_command_runs_with_the_original_terminal_mode) {
  temp_dir dir;
  std::string out = dir.file("mode");
  pty_child child([out](posix_console& con, int r) {
    con.command(("stty -a > " + out).c_str());
    struct termios t {};
    tcgetattr(0, &t);
    say(r, (t.c_lflag & ICANON) ? "cooked" : "raw");
    _exit(0);
  });
  EXPECT_EQ(child.reports(1), "raw\n");
  std::set<std::string> flags;
  std::string word;
  for (unsigned char c : read_file(out)) {
    if (std::isspace(c) || c == ';') {
      if (!word.empty()) flags.insert(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon", "opost"}) EXPECT_TRUE(flags.count(flag)) << flag;
}
}  // namespace
