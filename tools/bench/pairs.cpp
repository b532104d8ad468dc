// paired_reads: tms370 timed from its key to "OK!" on its screen, tms370-cli and the bare loop
// as children, one after the other, so that a drift in the machine weighs on all alike. Each
// with its CPU and its wakes a byte of the frames; where perf counts them, the system calls a
// byte come from one more run of each under perf, which is not timed.
#include "bench/pairs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/pty_host.h"
#include "bench/run_counts.h"

namespace {
using namespace std::chrono_literals;
constexpr double bytes_sent = 512 * 4;  // an EEPROM read's frames

run_counts tms370_read(const std::string& here, const std::string& dir, const std::string& device,
                       bool count_calls = false) {
  pty_host h(here + "/tms370", dir, device);
  h.keys("1");
  h.wait_for("Your choise? ->", 10s);
  counting count(h.pid, count_calls);
  h.keys("1");
  h.wait_for("OK!", 600s);
  run_counts r = count.stop();
  h.keys("x");
  h.wait_for("Select number:", 10s);
  h.keys("\x1b");
  return r;
}

std::string figures(const char* who, const run_counts& r) {
  char b[160];
  std::snprintf(b, sizeof b, "%s %.3f s, CPU %.1f%%, %.2f wakes a byte", who, r.seconds, 100 * r.cpu / r.seconds,
                static_cast<double>(r.wakes) / bytes_sent);
  return b;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

// "HEAD r r r, median m": each pair's ratio in order, so that the spread shows beside the median.
void print_series(const std::string& head, const std::vector<double>& ratios) {
  std::printf("%s", head.c_str());
  for (double r : ratios) std::printf(" %.3f", r);
  std::printf(", median %.3f\n", median(ratios));
}
}  // namespace

int paired_reads(const std::string& here, const std::string& device, int pairs) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tms370-pairs-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::fprintf(stderr, "tms370-bench: a temporary folder in %s: %s\n", tmp && *tmp ? tmp : "/tmp", std::strerror(errno));
    return 1;
  }
  const std::vector<std::string> cli_read = {here + "/tms370-cli", "--quiet", "--line", device,
                                             "read", "eeprom", dir + "/cli.bin"};
  const std::vector<std::string> loop_read = {here + "/tms370-bare-loop", device};
  std::vector<double> menu_ratios, cli_ratios;
  int status = 0;
  try {
    for (int i = 0; i < pairs; ++i) {
      run_counts menu = tms370_read(here, dir, device);
      run_counts cli = run_counted(cli_read);
      run_counts loop = run_counted(loop_read);
      double loop_time = std::strtod(loop.out.c_str(), nullptr);  // as the loop timed itself
      menu_ratios.push_back(menu.seconds / loop_time);
      // The cli and the loop both as children, from their start: the same costs around each.
      cli_ratios.push_back(cli.seconds / loop.seconds);
      std::printf("%s: %s; %s; %s; ratios %.3f, %.3f\n", device.c_str(), figures("tms370", menu).c_str(),
                  figures("tms370-cli", cli).c_str(), figures("bare loop", loop).c_str(), menu.seconds / loop_time,
                  cli.seconds / loop.seconds);
      std::fflush(stdout);
    }
    print_series(device + ": tms370 / bare loop, ratios", menu_ratios);
    print_series(device + ": tms370-cli / bare loop, ratios", cli_ratios);
    if (perf_counts()) {
      long menu = tms370_read(here, dir, device, true).syscalls;
      long cli = run_counted(cli_read, true).syscalls;
      long loop = run_counted(loop_read, true).syscalls;
      std::printf("%s: system calls a byte, one run each under perf: tms370 %.2f, tms370-cli %.2f, bare loop %.2f\n",
                  device.c_str(), static_cast<double>(menu) / bytes_sent, static_cast<double>(cli) / bytes_sent,
                  static_cast<double>(loop) / bytes_sent);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tms370-bench: %s\n", e.what());
    status = 1;
  }
  for (const char* f : {"/tms370.bin", "/cli.bin"}) ::unlink((dir + f).c_str());
  ::rmdir(dir.c_str());
  return status;
}

int paired_whole_reads(const std::string& here, const std::string& device, int pairs) {
  const double bytes = (0x10000 - 0x1E00) * 4.0;
  const std::vector<std::string> cli_read = {here + "/tms370-cli", "--quiet", "--line", device,
                                             "read", "all", "/dev/null"};
  const std::vector<std::string> loop_read = {here + "/tms370-bare-loop", device, "all"};
  std::vector<double> times, cpus;
  try {
    for (int i = 0; i < pairs; ++i) {
      run_counts cli = run_counted(cli_read);
      run_counts loop = run_counted(loop_read);
      times.push_back(cli.seconds / loop.seconds);
      cpus.push_back(cli.cpu / loop.cpu);
      std::printf("%s: tms370-cli %.3f s, CPU %.2f us a byte; bare loop %.3f s, CPU %.2f us a byte; time %.3f, CPU %.3f\n",
                  device.c_str(), cli.seconds, 1e6 * cli.cpu / bytes, loop.seconds, 1e6 * loop.cpu / bytes, times.back(),
                  cpus.back());
      std::fflush(stdout);
    }
    print_series(device + ": tms370-cli / bare loop, whole memory, time", times);
    print_series(device + ": tms370-cli / bare loop, whole memory, CPU", cpus);
    if (perf_counts()) {
      long cli = run_counted(cli_read, true).syscalls;
      long loop = run_counted(loop_read, true).syscalls;
      std::printf("%s: system calls a byte, one run each under perf: tms370-cli %.2f, bare loop %.2f\n", device.c_str(),
                  static_cast<double>(cli) / bytes, static_cast<double>(loop) / bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tms370-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
