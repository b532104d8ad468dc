// The key watch on POSIX: a thread that polls the terminal and a control pipe, and SIGURG,
// caught without SA_RESTART, to interrupt the line's read with EINTR.
#include "console/key_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
// A key that comes between the program's last look at `key` and the start of its read would
// find the read not yet begun, and the signal spent: it is sent again this often until the read
// has ended, so that no key waits longer than this for a read to notice it.
constexpr int resend_ms = 1;

std::atomic<bool> key{false};      // the terminal has input the program has not taken
std::atomic<bool> reading{false};  // the program is in (or about to begin) the line's read
std::atomic<bool> paused{false};
int watched = -1;
int control[2] = {-1, -1};  // a byte on it: look at the flags again; its end: stop
pthread_t watcher, program;
bool running = false;
struct sigaction kept_urg;

void on_urg(int) {}

// Waits on the terminal (unless paused) and the control pipe, for at most `ms`; false once the
// pipe has ended.
bool look(bool terminal, int ms, bool& ready) {
  struct pollfd p[2] = {{control[0], POLLIN, 0}, {watched, POLLIN, 0}};
  int r = ::poll(p, terminal ? 2 : 1, ms);
  ready = false;
  if (r <= 0) return true;
  if (p[0].revents) {
    char c[16];
    if (::read(control[0], c, sizeof c) <= 0) return false;
  }
  ready = terminal && (p[1].revents & (POLLIN | POLLHUP | POLLERR));
  return true;
}

void* watch(void*) {
  bool ready = false;
  for (;;) {
    if (!look(!paused && !key, -1, ready)) return nullptr;
    if (!ready) continue;
    key = true;
    // Until the program takes what came (key_watch_taken), a read it is in is interrupted. One
    // it has not begun sees `key` set and is not begun: `key` is set before `reading` is looked
    // at here, as the program sets `reading` before it looks at `key`. So with no read under
    // way the watch sleeps until the program has looked.
    while (key && !paused) {
      bool in_read = reading;
      if (in_read) pthread_kill(program, SIGURG);
      if (!look(false, in_read ? resend_ms : -1, ready)) return nullptr;
    }
  }
}

void poke() {
  char c = 0;
  ssize_t w = ::write(control[1], &c, 1);
  (void)w;
}
}  // namespace

bool key_watch_start(int fd) {
  if (running) return true;
  // Close-on-exec, as every descriptor of the program's: an editor that inherited the pipe, and
  // left a process behind that holds it, would keep the watch's end from ever being seen.
  if (::pipe2(control, O_CLOEXEC) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = on_urg;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the line's read must end
  if (sigaction(SIGURG, &sa, &kept_urg) != 0) {
    ::close(control[0]);
    ::close(control[1]);
    return false;
  }
  watched = fd;
  program = pthread_self();
  key = false;
  reading = false;
  paused = false;
  // The thread takes no signal of the process's own: they are the program's to handle.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int r = pthread_create(&watcher, nullptr, watch, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (r != 0) {
    sigaction(SIGURG, &kept_urg, nullptr);
    ::close(control[0]);
    ::close(control[1]);
    return false;
  }
  running = true;
  return true;
}

void key_watch_stop() {
  if (!running) return;
  running = false;
  ::close(control[1]);
  pthread_join(watcher, nullptr);
  ::close(control[0]);
  sigaction(SIGURG, &kept_urg, nullptr);
}

void key_watch_pause() {
  if (!running) return;
  paused = true;
  poke();
}

void key_watch_resume() {
  if (!running) return;
  paused = false;
  key = false;
  poke();
}

bool key_watch_begin_read() {
  if (!running) return true;
  // Set before the look at `key`, as the watch sets `key` before its look at `reading`: of a
  // key and a read that begin together, one of the two sees the other.
  reading = true;
  if (!key) return true;
  reading = false;
  return false;
}

bool key_watch_end_read() {
  if (!running) return false;
  reading = false;
  return key;
}

void key_watch_taken() {
  if (!running || !key) return;
  key = false;
  poke();
}

bool key_watch_heard() { return running && key; }
