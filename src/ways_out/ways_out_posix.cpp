// guard_ways_out on POSIX: one handler for every signal whose default ends the process without
// a core (the core-dumping ones are left to the system and the sanitizers); SIGXFSZ ignored.
#include "ways_out/ways_out.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "common/safe_text.h"
#include "ways_out/last_words.h"

namespace {
// Those whose default action is to terminate without a core dump, and SIGQUIT, whose core the
// operator asking to quit never wants. The real-time signals join them at start.
// Each with its name, for the trace's last row.
struct named {
  int sig;
  const char* name;
};
constexpr named fixed_signals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},     {SIGPIPE, "SIGPIPE"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGLOST
    {SIGLOST, "SIGLOST"},
#endif
};
// The real-time signals, where the system has them (they end a process by default).
#ifdef SIGRTMIN
int first_rt() { return SIGRTMIN; }
int last_rt() { return SIGRTMAX; }
#else
int first_rt() { return 1; }
int last_rt() { return 0; }
#endif

constexpr int most_signals = 128;
int caught[most_signals];
int caught_count = 0;
bool ignored[most_signals];
bool guarded = false;

end_signal_hook volatile hook = nullptr;

void on_end_signal(int sig) {
  end_signal_hook h = hook;
  if (h && h(sig)) return;
  end_by_signal(sig);
}

void at_exit() { say_last_words(); }

void catch_signal(int sig) {
  if (sig <= 0 || sig >= most_signals || caught_count >= most_signals) return;
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) {
    ignored[sig] = true;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigfillset(&sa.sa_mask);  // one way out at a time
  if (sigaction(sig, &sa, nullptr) == 0) caught[caught_count++] = sig;
}
volatile sig_atomic_t ending = 0;
}  // namespace

void guard_ways_out() {
  if (guarded) return;
  guarded = true;
  std::atexit(at_exit);
  for (const named& x : fixed_signals) catch_signal(x.sig);
  for (int sig = first_rt(); sig <= last_rt(); ++sig) catch_signal(sig);
  // Past a file size limit a write then fails with EFBIG and is reported, instead of the
  // process being killed half-way through a save.
  struct sigaction old {};
  sigaction(SIGXFSZ, nullptr, &old);
  if (old.sa_handler == SIG_IGN) ignored[SIGXFSZ] = true;
  signal(SIGXFSZ, SIG_IGN);
}

void set_end_signal_hook(end_signal_hook h) { hook = h; }

int ending_signal() { return ending; }

void end_by_signal(int sig) {
  ending = sig;
  say_last_words();
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);  // a signal the system would not let end us
}

void end_by_break() { end_by_signal(SIGINT); }

const int* caught_signals(int& count) {
  count = caught_count;
  return caught;
}

bool ignored_at_start(int sig) { return sig > 0 && sig < most_signals && ignored[sig]; }

size_t signal_name(int sig, char* buf, size_t size) {
  if (size == 0) return 0;
  for (const named& x : fixed_signals)
    if (x.sig == sig) return put_text(buf, size, 0, x.name);
  if (sig >= first_rt() && sig <= last_rt())
    return put_decimal(buf, size, put_text(buf, size, 0, "SIGRTMIN+"), static_cast<unsigned long>(sig - first_rt()));
  return put_decimal(buf, size, put_text(buf, size, 0, "signal "), static_cast<unsigned long>(sig));
}
