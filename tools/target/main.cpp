// tms370-target: the simulated serial loader on a serial device or a new pseudo-terminal, so
// that tms370 can be tried, and tested, against a real tty without a board.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "common/os_waits.h"
#include "common/ways_out.h"
#include "image/file_rules.h"
#include "ports/tty_posix.h"
#include "target/target_pty.h"
#include "sim/loader.h"
#include "sim/sim_wire.h"
#include "shared/options.h"

namespace {
const char usage_text[] =
    "usage: tms370-target [options]\n"
    "Runs a simulated TMS370 serial loader on a serial line.\n"
    "\n"
    "  --device PATH        serve this serial device (9600 baud, 8N1, raw) instead of a\n"
    "                       new pseudo-terminal\n"
    "  --link PATH          also make PATH a symbolic link to the pseudo-terminal\n"
    "  --memory FILE        start from FILE (65,536 bytes; missing or short: the built-in\n"
    "                       fill) and keep EEPROM writes in it\n"
    "  --log FILE           append every byte received to FILE, as it came\n"
    "  --pace               answer like a 9600-baud line: 1.04 ms per character each way\n"
    "  --program-ms N       with --pace: programming time of an EEPROM write (default 10)\n"
    "  --bad-echo ADR:POS   answer frame position POS (1-3) of address ADR wrongly\n"
    "  --stuck ADR          a write to ADR does not take\n"
    "  --silent-from ADR    answer nothing from the frame for ADR on\n"
    "  --unasked ADR:VALUE  after the frame for ADR, send VALUE unasked\n"
    "  --help               this text\n"
    "\n"
    "Addresses and values are hexadecimal (0x1E00 or 1E00). It prints the line it serves\n"
    "and runs until SIGINT or SIGTERM, then saves the memory file. SIGUSR1 makes it go\n"
    "silent (it takes in bytes and answers none) until the next SIGUSR1. SIGUSR2 resets\n"
    "the loader as a board's reset does: it goes back to the start of a frame and drops\n"
    "the bytes it has not answered yet.\n";

volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t muted = 0;  // SIGUSR1 toggles: answer nothing for a while
volatile sig_atomic_t reset_asked = 0;  // SIGUSR2: the board's reset
void on_stop(int) { stopping = 1; }
void on_mute(int) { muted = !muted; }
void on_reset(int) { reset_asked = 1; }

struct options {
  std::string device, link, memory, log;
  bool pace = false;
  int program_ms = 10;
  loader_faults faults;
};

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "tms370-target: %s\n\n%s", what.c_str(), usage_text);
  std::exit(2);
}

unsigned long hex(const std::string& s, unsigned long most, const std::string& opt) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (s.empty() || *end || errno || v > most) {
    char top[16];
    std::snprintf(top, sizeof top, "%lX", most);
    usage_error(opt + ": not a hexadecimal value up to " + top + ": " + s);
  }
  return v;
}

int decimal(const std::string& s, long most, const std::string& opt) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno || v < 0 || v > most) usage_error(opt + ": not a number from 0 to " + std::to_string(most) + ": " + s);
  return static_cast<int>(v);
}

std::pair<std::string, std::string> split(const std::string& s, const std::string& opt) {
  auto colon = s.find(':');
  if (colon == std::string::npos) usage_error(opt + " wants ADR:VALUE, got " + s);
  return {s.substr(0, colon), s.substr(colon + 1)};
}

enum opt_id { o_device, o_link, o_memory, o_log, o_pace, o_program_ms, o_bad_echo, o_stuck, o_silent_from, o_unasked, o_help };
const std::vector<option_spec> option_table = {
    {"device", true, 0},    {"link", true, 0},     {"memory", true, 0},      {"log", true, 0},
    {"pace", false, 0},     {"program-ms", true, 0}, {"bad-echo", true, 0},  {"stuck", true, 0},
    {"silent-from", true, 0}, {"unasked", true, 0}, {"help", false, 'h'},
};

options parse(int argc, char** argv) {
  options o;
  parsed_options p = parse_options(argc, argv, option_table);
  if (!p.error.empty()) usage_error(p.error);
  if (!p.words.empty()) usage_error("unexpected " + p.words[0]);
  for (const auto& [id, value] : p.given) {
    std::string a = std::string("--") + option_table[static_cast<size_t>(id)].name;
    switch (id) {
      case o_help:
        std::fputs(usage_text, stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
      case o_device: o.device = value; break;
      case o_link: o.link = value; break;
      case o_memory: o.memory = value; break;
      case o_log: o.log = value; break;
      case o_pace: o.pace = true; break;
      case o_program_ms: o.program_ms = decimal(value, 60000, a); break;
      case o_bad_echo: {
        auto [adr, pos] = split(value, a);
        o.faults.echo_adr = static_cast<uint16_t>(hex(adr, 0xFFFF, a));
        o.faults.echo_pos = static_cast<int>(hex(pos, 3, a));
        if (o.faults.echo_pos < 1) usage_error(a + ": the position is 1, 2 or 3");
        break;
      }
      case o_stuck: o.faults.stuck_cell = static_cast<uint16_t>(hex(value, 0xFFFF, a)); break;
      case o_silent_from: o.faults.silent_from = static_cast<uint16_t>(hex(value, 0xFFFF, a)); break;
      case o_unasked: {
        auto [adr, v] = split(value, a);
        o.faults.unasked_adr = static_cast<uint16_t>(hex(adr, 0xFFFF, a));
        o.faults.unasked_value = static_cast<uint8_t>(hex(v, 0xFF, a));
        break;
      }
    }
  }
  if (!o.link.empty() && !o.device.empty()) usage_error("--link goes with a pseudo-terminal, not with --device");
  return o;
}

[[noreturn]] void fail(const fault& f) {
  std::fprintf(stderr, "tms370-target: %s\n", f.message().c_str());
  std::exit(1);
}

// The memory file is settled at start: one that could not be saved, or that is longer than the
// memory, is refused before the line is served. A missing file starts from the built-in fill,
// a shorter one keeps the fill behind it; a device or FIFO is only written into.
void load_memory(loader& l, const std::string& path, save_target& out) {
  if (fault f = plan_save(path, out)) fail(f);
  if (out.way == save_way::stream) return;
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  file_result r = load_file(path, l.mem.size(), false, bytes, length);
  if (!r.opened && r.why.err == ENOENT) return;  // a new memory file, saved on the first write
  if (r.why) fail(r.why);
  if (length > l.mem.size())
    fail(usage_fault(path, "longer than the target's 65,536 bytes of memory (" + std::to_string(length) + " bytes)"));
  std::copy(bytes.begin(), bytes.end(), l.mem.begin());
}

void save_memory(const loader& l, save_target& out) {
  file_result r = save_file(out, l.mem.data(), l.mem.size());
  if (r.why) std::fprintf(stderr, "tms370-target: %s\n", r.why.message().c_str());
}

// --link replaces only what it could have made itself: a symbolic link that leads nowhere, or
// to a pseudo-terminal (an earlier run's). Anything else at PATH is someone's file.
void make_link(const std::string& link, const std::string& to) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) fail(usage_fault(link, "exists and is not a link to a pseudo-terminal; not replaced"));
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) fail(refused_fault(link, errno));
    buf[n] = 0;
    struct stat target;
    bool dangling = stat(link.c_str(), &target) != 0;
    bool pty = std::strncmp(buf, "/dev/pts/", 9) == 0;
    if (!dangling && !pty) fail(usage_fault(link, std::string("links to ") + buf + ", not a pseudo-terminal; not replaced"));
    if (::unlink(link.c_str()) != 0) fail(refused_fault(link, errno));
  }
  if (symlink(to.c_str(), link.c_str()) != 0) fail(refused_fault(link, errno));
}

void sleep_until(std::chrono::steady_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stopping) {}
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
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
}  // namespace

int main(int argc, char** argv) {
  options o = parse(argc, argv);
  // Every way out puts back what was changed outside: the device's settings, a temporary file.
  guard_ways_out();
  loader l = make_loader();
  l.faults = o.faults;
  save_target mem_out;
  if (!o.memory.empty()) load_memory(l, o.memory, mem_out);
  int log = -1;
  if (!o.log.empty())
    if (fault f = open_append(o.log, log)) fail(f);

  int fd = -1;
  std::string name;
  if (o.device.empty()) {
    if (fault f = open_pty(fd, name)) fail(f);
  } else {
    name = o.device;
    if (fault f = open_tty(name, fd)) fail(f);
  }
  if (!o.link.empty()) make_link(o.link, name);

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
  // Paced answers sleep to a due time; the default 50 us of timer slack would add up to
  // several per cent over a transfer.
  tighten_timer_slack();

  std::printf("tms370-target: serving %s\n", name.c_str());
  std::fflush(stdout);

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
      if (dirty && !o.memory.empty()) save_memory(l, mem_out);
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
      std::fprintf(stderr, "tms370-target: %s: %s; the log stops here\n", o.log.c_str(), std::strerror(errno));
      ::close(log);
      log = -1;
    }
    for (ssize_t i = 0; i < n && !reset_asked; ++i) {
      if (muted) continue;  // a target that is not listening: the bytes are lost
      loader_answer a = loader_feed(l, buf[i]);
      dirty |= a.wrote;
      if (a.count == 0) continue;
      // The byte took a character time to arrive, the answer takes another to go back.
      if (o.pace) sleep_until(answer_due(timing, received + ch, ch, a.wrote));
      write_all(fd, a.bytes, static_cast<size_t>(a.count));
      received = std::chrono::steady_clock::now();
    }
  }
  if (dirty && !o.memory.empty()) save_memory(l, mem_out);
  if (log >= 0) ::close(log);
  if (!o.link.empty()) ::unlink(o.link.c_str());
  if (o.device.empty()) ::close(fd);
  else close_tty(fd);
  return 0;
}
