// The serving loop of tms370-target.
#include "target/serve.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/escaped.h"
#include "sim/sim_wire.h"
#include "target/files.h"
#include "target/replay.h"

namespace {
volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t muted = 0;  // SIGUSR1 toggles: answer nothing for a while
volatile sig_atomic_t reset_asked = 0;  // SIGUSR2: the board's reset
volatile sig_atomic_t stop_signals = 0;  // SIGINT and SIGTERM seen, counted
void on_stop(int) {
  stopping = 1;
  stop_signals = stop_signals + 1;
}

// Asked while a FIFO that --memory names takes no bytes: during the serving, a stop gives the
// save up; at the end, a further signal does, or two seconds with no byte taken.
bool save_given_up() { return stopping != 0; }
sig_atomic_t signals_at_end = 0;
std::chrono::steady_clock::time_point end_deadline;
bool final_save_given_up() { return stop_signals > signals_at_end || std::chrono::steady_clock::now() > end_deadline; }
void on_mute(int) { muted = !muted; }
void on_reset(int) { reset_asked = 1; }

// A due time kept closely: a sleep to a little before it (a sleep overshoots by the timer's
// slack, tens of microseconds), then a spin over the last stretch, so that the target adds no
// latency of its own to what it measures.
void sleep_until(std::chrono::steady_clock::time_point t) {
  constexpr auto spin = std::chrono::microseconds(200);
  auto sleep_to = t - spin;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sleep_to.time_since_epoch()).count();
  struct timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  if (std::chrono::steady_clock::now() < sleep_to)
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stopping) {}
  while (std::chrono::steady_clock::now() < t && !stopping) {}
}

// Every byte of `p`, unless a stop comes first: a reader that stopped reading (a FIFO's) holds
// the target no longer than until SIGINT or SIGTERM.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    if (stopping) return false;
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      struct pollfd pf {fd, POLLOUT, 0};
      ::poll(&pf, 1, 100);
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
// The answers the trace shows to `byte`: at once; on the line's time (--pace), the first two
// character times after the byte was read, each further one a character time later; or at the
// trace's own times (--replay-timing).
void answer_as_traced(const options& o, replayer& r, uint8_t byte, int fd, std::chrono::steady_clock::time_point received) {
  replayer::reply got = r.feed(byte);
  if (!got.said.empty()) std::fprintf(stderr, "tms370-target: %s\n", got.said.c_str());
  const auto ch = line_9600_8n1().char_time();
  auto due = received + ch;
  for (const trace_run::answer& a : got.answers) {
    if (stopping) return;  // a stop ends the recorded gaps, every one of them
    if (o.replay_timing) due = received + a.after;
    else if (o.pace) due += ch;
    if (o.pace || o.replay_timing) sleep_until(due);
    write_all(fd, &a.value, 1);
  }
}
}  // namespace

void catch_target_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = on_mute;
  sigaction(SIGUSR1, &sa, nullptr);
  sa.sa_handler = on_reset;
  sigaction(SIGUSR2, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool serve(const options& o, loader& l, int fd, int& log, planned_file* mem_out, replayer* replay) {
  // The same pacing as the simulated line behind TMS370_LINE=sim.
  const sim_timing timing{o.pace, std::chrono::milliseconds(o.program_ms)};
  const auto ch = o.pace ? line_9600_8n1().char_time() : std::chrono::nanoseconds(0);
  bool dirty = false;
  while (!stopping) {
    if (reset_asked) {
      reset_asked = 0;
      loader_reset(l);
      tcflush(fd, TCIFLUSH);  // what the host sent and the loader has not answered
    }
    struct pollfd pf {fd, POLLIN, 0};
    int r = ::poll(&pf, 1, 200);
    if (r < 0) continue;  // a signal; the loop test sees it
    if (r == 0) {
      if (dirty && mem_out) save_memory(l, *mem_out, save_given_up);
      dirty = false;
      continue;
    }
    uint8_t buf[256];
    ssize_t n = (pf.revents & POLLIN) ? ::read(fd, buf, sizeof buf) : -1;
    if (n <= 0) {
      // No host on the pseudo-terminal (or it hung up): wait for the next one.
      struct timespec nap {0, 50'000'000};
      nanosleep(&nap, nullptr);
      continue;
    }
    auto received = std::chrono::steady_clock::now();
    if (log >= 0 && !write_all(log, buf, static_cast<size_t>(n))) {
      std::fprintf(stderr, "tms370-target: %s: %s; the log stops here\n", escaped(o.log).c_str(), std::strerror(errno));
      ::close(log);
      log = -1;
    }
    for (ssize_t i = 0; i < n && !reset_asked && !stopping; ++i) {
      if (muted) continue;  // a target that is not listening: the bytes are lost
      if (replay) {
        answer_as_traced(o, *replay, buf[i], fd, received);
        received = std::chrono::steady_clock::now();
        continue;
      }
      loader_answer a = loader_feed(l, buf[i]);
      dirty |= a.wrote;
      if (a.count == 0) continue;
      // The byte takes a character time to arrive, the answer another to go back: due two
      // character times after the byte was read, slept to as a time.
      if (o.pace) sleep_until(strict_due(timing, received, ch, a.wrote));
      write_all(fd, a.bytes, static_cast<size_t>(a.count));
      received = std::chrono::steady_clock::now();
    }
  }
  if (!dirty || !mem_out) return true;
  signals_at_end = stop_signals;
  end_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  return save_memory(l, *mem_out, final_save_given_up);
}
