// The POSIX terminal owner. The terminal mode it found is saved once and restored from one
// function, which close() calls and which every way out runs as an undo step.
#include "console/console_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ways_out/last_words.h"
#include "common/os_waits.h"
#include "ways_out/ways_out.h"
#include "console/key_watch.h"

namespace {
constexpr std::chrono::milliseconds esc_wait{40};  // how long a lone ESC waits for the rest of a sequence
// A keyboard test looks at the terminal at once when a wait saw it ready, else at most this
// often: the line's waits test the keyboard on every turn, their sleeps end on a key, and a key
// seen some milliseconds later is the same to the operator.
constexpr std::chrono::milliseconds look_every{10};
// How long an editor may take to end after a signal to end tms370 has been passed to it.
constexpr int editor_grace_ms = 5000;

struct termios saved;
volatile sig_atomic_t have_saved = 0;
volatile sig_atomic_t raw_wanted = 0;  // clear while the editor has the terminal

volatile sig_atomic_t title_pushed = 0;  // the terminal's own title is on its title stack

void restore_terminal() {
  // The drain can be interrupted, by the key watch's signal among others.
  if (have_saved)
    while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved) != 0 && errno == EINTR) {}
}

// The title as the terminal had it: popped from its stack where it keeps one (xterm and its
// kind); elsewhere the pop is ignored and "tms370" stays.
void give_back_title() {
  if (!title_pushed) return;
  title_pushed = 0;
  static const char seq[] = "\x1b]2;tms370\x07\x1b[23;0t";
  ssize_t w = ::write(STDOUT_FILENO, seq, sizeof seq - 1);
  (void)w;
}

// The terminal as it was found: its mode and its title.
void hand_back_terminal() {
  restore_terminal();
  give_back_title();
}

// While the editor runs it is the terminal's foreground job, in a process group of its own, as
// a shell with job control runs a command: Ctrl-C and Ctrl-\\ reach the editor alone. A signal
// that would end tms370 (it comes from outside) is passed to the editor's group, and tms370 ends
// by it once the editor has ended, or after editor_grace_ms.
volatile pid_t editor_pid = 0;
volatile sig_atomic_t editor_signal = 0;

bool pass_to_editor(int sig) {
  pid_t pid = editor_pid;
  if (pid <= 0) return false;
  if (!editor_signal) editor_signal = sig;
  if (kill(-pid, sig) != 0) kill(pid, sig);  // no group of its own where there is no job control
  return true;
}

// Hands the terminal's foreground to `pgrp`; SIGTTOU held off, since the caller may already be
// in the background.
void foreground(pid_t pgrp) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(STDIN_FILENO, pgrp);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void raw_terminal() {
  struct termios t = saved;
  // Keys arrive one by one, unechoed, with Ctrl-C, Ctrl-S and Ctrl-Q as plain codes and
  // Enter as CR.
  t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  t.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  // Each "\n" starts the next row at column 1 whatever output mode the terminal was left in
  // (stty -opost, stty raw): the screens are drawn on it.
  t.c_oflag |= OPOST | ONLCR;
  t.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONLRET);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// Stopped from outside (kill -TSTP): the terminal goes back to the shell as it was, and raw
// mode comes back when the program is continued.
void on_stop_signal(int) {
  int saved_errno = errno;
  if (raw_wanted) restore_terminal();
  raise(SIGSTOP);
  errno = saved_errno;
}

// Continued (fg): raw mode again at once; the screen, which the shell has written over, is
// drawn again by the next console call, outside the handler.
volatile sig_atomic_t continued = 0;
void on_continue(int) {
  int saved_errno = errno;
  if (have_saved && raw_wanted) {
    raw_terminal();
    continued = 1;
  }
  errno = saved_errno;
}

// The editor through /bin/sh, with the signal dispositions and mask a shell would give it: what
// tms370 catches at its default again, what was ignored at start still ignored.
int run_editor(const char* line) {
  int count = 0;
  const int* sigs = caught_signals(count);
  bool job_control = tcgetpgrp(STDIN_FILENO) == getpgrp();
  editor_signal = 0;
  // The child says through this pipe that the interpreter could not even be started (its exec
  // failed): the shell's own 127 for a command it could not find must not be taken for that.
  int said[2];
  if (pipe2(said, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(said[0]);
    ::close(said[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(said[0]);
    if (job_control) {
      setpgid(0, 0);
      foreground(getpid());
    }
    for (int i = 0; i < count; ++i) signal(sigs[i], SIG_DFL);
    for (int sig : {SIGXFSZ, SIGTSTP, SIGCONT, SIGTTOU})
      if (!ignored_at_start(sig)) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", line, static_cast<char*>(nullptr));
    int e = errno;
    ssize_t w = ::write(said[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  ::close(said[1]);
  if (job_control) {
    setpgid(pid, pid);  // both sides, as a shell does, so neither waits on the other
    foreground(pid);
  }
  editor_pid = pid;
  set_end_signal_hook(pass_to_editor);
  int st = 0;
  int waited = 0;
  for (;;) {
    pid_t w = waitpid(pid, &st, (editor_signal ? WNOHANG : 0) | WUNTRACED);
    if (w == pid && WIFSTOPPED(st)) {
      // The editor stopped (Ctrl-Z): tms370 stops with it, and both go on together.
      foreground(getpgrp());
      raise(SIGSTOP);
      if (job_control) foreground(pid);
      kill(-pid, SIGCONT);
      continue;
    }
    bool gone = w == pid || (w < 0 && errno != EINTR);
    // After a signal the editor has ended once its whole group has: /bin/sh may have gone
    // first, leaving the editor it started still at work.
    if (gone && !(editor_signal && job_control && kill(-pid, 0) == 0)) break;
    if (editor_signal) {
      if (waited >= editor_grace_ms) break;
      struct timespec nap {0, 10'000'000};
      nanosleep(&nap, nullptr);
      waited += 10;
    }
  }
  set_end_signal_hook(nullptr);
  editor_pid = 0;
  if (job_control) foreground(getpgrp());
  // Bytes in the pipe: the exec failed. None (the pipe closed by the exec): the shell ran.
  fcntl(said[0], F_SETFL, O_NONBLOCK);
  int exec_errno = 0;
  bool not_started = ::read(said[0], &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno);
  ::close(said[0]);
  if (int sig = editor_signal) end_by_signal(sig);
  return not_started ? -1 : st;
}
}  // namespace

void say_on_stderr(const std::string& text) {
  std::string out = text;
  struct termios t;
  // A terminal whose own mode has no output processing takes a line end as LF alone.
  if (isatty(STDERR_FILENO) && tcgetattr(STDERR_FILENO, &t) == 0 && !((t.c_oflag & OPOST) && (t.c_oflag & ONLCR))) {
    out.clear();
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  std::fputs(out.c_str(), stderr);
}

terminal& platform_terminal() {
  static posix_console con;
  return con;
}

fault posix_console::open() {
  if (!isatty(STDIN_FILENO)) return wrong_kind_fault("standard input", "not a terminal; run tms370 in a terminal");
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return refused_fault("standard input", errno);
  have_saved = 1;
  guard_ways_out();
  add_last_word(last_word_slot::terminal, hand_back_terminal);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_stop_signal;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = on_continue;
  sigaction(SIGCONT, &sa, nullptr);
  setvbuf(stdout, nullptr, _IONBF, 0);
  // The line's waits sleep until a byte is due; the default 50 us of timer slack would add up
  // to several per cent over a paced transfer.
  tighten_timer_slack();
  raw_terminal();
  raw_wanted = 1;
  // The title's sequences only go to a terminal that may know them: none into a pipe or a
  // file, none to a terminal that says it is dumb.
  const char* term = std::getenv("TERM");
  titles_ = isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
  watched_ = key_watch_start(STDIN_FILENO);
  opened_ = true;
  return {};
}

void posix_console::close() {
  if (!opened_) return;
  key_watch_stop();
  watched_ = false;
  raw_wanted = 0;
  hand_back_terminal();
  drop_last_word(last_word_slot::terminal, hand_back_terminal);
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  have_saved = 0;
  opened_ = false;
}

void posix_console::write_all(const char* s, size_t n, bool screen) {
  // Every screen is drawn on a cleared one and is small; kept for a redraw after a stop.
  if (screen && shown_.size() < 64 * 1024) shown_.append(s, n);
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the screen is gone; nothing better to do with text than drop it
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void posix_console::clear() {
  shown_.clear();
  put("\x1b[H\x1b[2J");
}

// What the screen has shown since it was last cleared, written again on a cleared screen: the
// cursor ends where it stood.
void posix_console::redraw_if_continued() {
  if (!continued) return;
  continued = 0;
  std::string again = "\x1b[H\x1b[2J" + shown_;
  write_all(again.data(), again.size(), false);
}

void posix_console::move(int col, int row) {
  struct winsize ws {};
  int cols = 80, rows = 25;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  if (col < 1 || row < 1 || col > cols || row > rows) return;
  char seq[32];
  int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
  write_all(seq, static_cast<size_t>(n));
}

void posix_console::put(const char* s) { write_all(s, std::strlen(s)); }

bool posix_console::fill(int timeout_ms) {
  struct pollfd p {STDIN_FILENO, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0 && errno == EINTR) {
    redraw_if_continued();  // a stop and a continue while waiting for a key
    return false;
  }
  key_watch_taken();  // a look at the terminal: what the watch heard has been seen
  if (r <= 0) return false;
  uint8_t buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) lost_input();
  raw_.insert(raw_.end(), buf, buf + n);
  last_byte_ = std::chrono::steady_clock::now();
  return true;
}

void posix_console::decode(bool final) {
  if (next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
  size_t used = decode_keys(raw_.data(), raw_.size(), final, keys_);
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(used));
}

int posix_console::get() {
  redraw_if_continued();
  while (next_ == keys_.size()) {
    if (raw_.empty()) fill(-1);
    decode(false);
    // The start of a sequence, or a lone ESC: wait briefly for the rest, then settle it.
    while (next_ == keys_.size() && !raw_.empty()) {
      if (fill(static_cast<int>(esc_wait.count()))) decode(false);
      else decode(true);
    }
  }
  return keys_[next_++].code;
}

bool posix_console::hit() {
  redraw_if_continued();
  if (next_ == keys_.size()) {
    auto now = std::chrono::steady_clock::now();
    if (key_may_wait_ || key_watch_heard() || now - last_look_ >= look_every) {
      key_may_wait_ = false;
      last_look_ = now;
      if (fill(0)) decode(false);
    }
    // The start of a sequence, or a lone ESC, is no key yet. Once nothing has followed it for
    // the settling time it is settled here, as get() would: a key (ESC, Alt+O), or nothing at
    // all when it was cut off, and then the wait that asked goes on.
    if (next_ == keys_.size() && !raw_.empty() && std::chrono::steady_clock::now() - last_byte_ >= esc_wait)
      decode(true);
  }
  if (next_ == keys_.size()) return false;
  const key_code& k = keys_[next_];
  if (k.code == 3 && !k.second) {
    // Ctrl-C waiting at a keyboard test is the break: the process ends as on SIGINT, with
    // nothing of the system's own run, only what every way out hands back.
    end_by_break();
  }
  return true;
}

command_result posix_console::command(const char* line) {
  // Keys typed with the one that started the editor and already read from the terminal (a burst
  // of "311") are the editor's, not the menu's: a menu that took them after it would run what
  // nobody meant. The terminal has no way to take them back, so they are dropped; what is still
  // in the terminal's own buffer goes to the editor.
  keys_.clear();
  next_ = 0;
  raw_.clear();
  raw_wanted = 0;  // a stop and continue of the editor must leave its terminal alone
  key_watch_pause();
  restore_terminal();
  int st = run_editor(line);
  raw_terminal();
  raw_wanted = 1;
  key_watch_resume();
  // Whatever mode the shell wrote its words in (a raw terminal takes a line end as LF alone),
  // what follows starts at column 1.
  write_all("\r", 1, false);
  // The shell's own words for a command it could not find (127) or run (126); any other status
  // is the editor's own, and not looked at.
  if (st < 0) return command_result::not_started;
  if (WIFEXITED(st) && (WEXITSTATUS(st) == 127 || WEXITSTATUS(st) == 126)) return command_result::not_found;
  return command_result::ran;
}

void posix_console::title(const char* text) {
  if (!titles_) return;
  // Not part of the screen: a redraw must not push the title again.
  std::string seq = title_pushed ? "" : "\x1b[22;0t";  // the terminal's own title onto its stack
  title_pushed = 1;
  seq += std::string("\x1b]2;") + text + "\x07";
  write_all(seq.data(), seq.size(), false);
}

void posix_console::end(int status) {
  close();
  std::exit(status);
}

void posix_console::lost_input() {
  close();
  std::fputs("\ntms370: the terminal has gone away\n", stderr);
  std::exit(1);
}

bool posix_console::begin_read(std::chrono::nanoseconds) {
  // A key to hand out, or a sequence to settle within esc_wait: the line's wait is a sleep that
  // ends in time for it.
  if (next_ < keys_.size() || !raw_.empty()) return false;
  if (key_watch_begin_read()) return true;
  key_may_wait_ = true;
  return false;
}

void posix_console::end_read() {
  if (key_watch_end_read()) key_may_wait_ = true;
}

void posix_console::wait(wait_handle fd, std::chrono::nanoseconds most) {
  if (next_ < keys_.size()) return;
  if (!raw_.empty()) {
    // Wake when the unfinished sequence is due to be settled by hit().
    auto left = last_byte_ + esc_wait - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;
    if (left < most) most = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
  }
  const int fds[2] = {STDIN_FILENO, static_cast<int>(fd)};
  if (wait_for_input(fds, 2, most) & 1u) key_may_wait_ = true;
}
