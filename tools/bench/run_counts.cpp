// run_counts: wait4's rusage for a child, /proc for a running process, and perf's count of the
// raw_syscalls:sys_enter tracepoint where perf is there and allowed.
#include "bench/run_counts.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// Measures what a program costs, either as a child run to its end or as a process already running.
// run_counted starts the child, drains its output and reaps it, taking CPU and wakes from wait4; a
// counting object keeps /proc readings from its start, and stop() subtracts them from fresh ones.
// Both read the same clock and may bring in perf, which writes its count to a temporary file that
// perf_count reads back. Where perf is not used, syscalls keeps its -1.
constexpr const char* event = "raw_syscalls:sys_enter";

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

// Tries perf once on `true` and keeps the answer: -1 is not yet asked, 0 no, 1 yes. Later calls
// start no shell.
bool perf_counts() {
  static int known = -1;
  if (known < 0) {
    std::string cmd = std::string("perf stat -x, -e ") + event + " -- true > /dev/null 2>&1";
    known = std::system(cmd.c_str()) == 0 ? 1 : 0;
  }
  return known == 1;
}

namespace {
// mkstemp creates the file, so the name is taken before perf opens it by that name; the caller
// unlinks it.
std::string temp_name() {
  char name[] = "/tmp/tms370-perf-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  ::close(fd);
  return name;
}

// The count perf wrote in its CSV output ("12345,,raw_syscalls:sys_enter,...").
long perf_count(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.find(event) != std::string::npos) return std::strtol(line.c_str(), nullptr, 10);
  // The same -1 that run_counts starts with, so a file without the event reads as not counted.
  return -1;
}

// The pointers lead into the strings of `args`, which must stay alive and unchanged until exec;
// the closing nullptr is how execvp finds the end.
std::vector<char*> c_args(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}
}  // namespace

run_counts run_counted(const std::vector<std::string>& argv, bool count_calls) {
  std::vector<std::string> args = argv;
  std::string perf_out;
  if (count_calls && perf_counts()) {
    perf_out = temp_name();
    args.insert(args.begin(), {"perf", "stat", "-x,", "-e", event, "-o", perf_out, "--"});
  }
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  double t0 = now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(argv[0] + ": fork: " + std::strerror(errno));
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> v = c_args(args);
    execvp(v[0], v.data());
    // _exit leaves the stdio buffers copied from the parent unflushed; 127 makes the parent throw.
    _exit(127);
  }
  ::close(out[1]);
  run_counts r;
  char buf[256];
  // Drained before the wait: a child blocked on a full pipe would never exit. End of file needs
  // the parent's own write end closed too.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) r.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  struct rusage ru {};
  while (wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  r.seconds = now() - t0;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error(argv[0] + " failed");
  // Under perf, the child's rusage is perf's and its children's together: perf itself only
  // sleeps while its child runs, so it adds a wake or two, not a wake a byte.
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.wakes = ru.ru_nvcsw;
  if (!perf_out.empty()) {
    r.syscalls = perf_count(perf_out);
    ::unlink(perf_out.c_str());
  }
  return r;
}

double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
  // ')'; two characters on is field 3, the state. Fields 14 and 15 are clock ticks: at 100 a
  // second, 250 ticks give 2.5 s.
  std::istringstream fields(s.substr(s.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long process_wakes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtol(line.c_str() + 24, nullptr, 10);
  return 0;
}

counting::counting(pid_t pid, bool count_calls)
    : pid_(pid), cpu0_(process_cpu(pid)), wakes0_(process_wakes(pid)), t0_(now()) {
  if (!count_calls || !perf_counts()) return;
  perf_out_ = temp_name();
  perf_ = fork();
  if (perf_ == 0) {
    std::string p = std::to_string(pid);
    execlp("perf", "perf", "stat", "-x,", "-e", event, "-o", perf_out_.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct timespec settle {0, 100'000'000};  // perf attaches before the counted part starts
  nanosleep(&settle, nullptr);
  // Taken again, or the 0.1 s of settling would count as the program's.
  t0_ = now();
  cpu0_ = process_cpu(pid);
  wakes0_ = process_wakes(pid);
}

run_counts counting::stop() {
  run_counts r;
  r.seconds = now() - t0_;
  r.cpu = process_cpu(pid_) - cpu0_;
  r.wakes = process_wakes(pid_) - wakes0_;
  if (perf_ > 0) {
    // SIGINT makes perf stat finish and write its count; the wait ensures the file is complete
    // before it is read.
    kill(perf_, SIGINT);
    waitpid(perf_, nullptr, 0);
    // Keeps the destructor from signalling a pid already reaped.
    perf_ = -1;
    r.syscalls = perf_count(perf_out_);
    ::unlink(perf_out_.c_str());
  }
  return r;
}

// Ends perf when an exception passes before stop() was reached.
counting::~counting() {
  if (perf_ > 0) {
    kill(perf_, SIGINT);
    waitpid(perf_, nullptr, 0);
  }
  if (!perf_out_.empty()) ::unlink(perf_out_.c_str());
}
