// tms370-bench: figures for the line's costs, measured on the real programs beside it.
//   - CPU time while tms370 waits on a silent target, and on a device that has gone away;
//   - host cost per address over a pseudo-terminal with an instant target, against the minimal
//     blocking write-then-read loop (tms370-bare-loop) doing the same four exchanges, in the same run;
//   - an EEPROM read on the paced simulated line against 512 x 8.33 ms.
// It prints figures and asserts nothing; --quick makes every part short (a smoke run).
// --pairs DEVICE [N] instead holds tms370's EEPROM read on a real serial device against the
// bare loop, N pairs (default 5): the virtual machine's benchmark runs it in the guest.
// --pairs-all DEVICE [N] holds tms370-cli's read of the whole memory against the bare loop's,
// with the CPU and the system calls of each: the cost a byte where answers come at once.
// --records [N] instead reads firmware files with tms370-cli and with srec_cat, N runs each.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/target_memory.h"
#include "bench/bare_loop_run.h"
#include "bench/pairs.h"
#include "bench/pty_host.h"
#include "bench/records.h"
#include "shared/target_proc.h"

namespace {
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string here;  // the folder of this program, where tms370 and tms370-target are

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// tms370-target on a new pseudo-terminal, found through a link in a temporary folder.
struct target : target_proc {
  target(const std::string& dir, const std::vector<std::string>& args)
      : target_proc(here + "/tms370-target", next_link(dir), args) {}
  static std::string next_link(const std::string& dir) {
    static int n = 0;
    return dir + "/line" + std::to_string(++n);
  }
};

// tms370 from this program's folder.
struct host : pty_host {
  explicit host(const std::string& dir, const std::string& line, const std::string& trace = "")
      : pty_host(here + "/tms370", dir, line, trace) {}
};

double cpu_share(host& h, clock_type::duration over) {
  double c0 = h.cpu();
  auto t0 = clock_type::now();
  std::this_thread::sleep_for(over);
  return (h.cpu() - c0) / seconds(clock_type::now() - t0);
}

std::string temp_folder() {
  char tmpl[] = "/tmp/tms370-bench-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  return tmpl;
}
// A count as given, digits alone within an int; 0 for anything else, "7x" among them.
int count_arg(const char* text) {
  int v = 0;
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, v);
  return ec == std::errc{} && stop == end ? v : 0;
}
}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  bool whole = argc > 2 && std::strcmp(argv[1], "--pairs-all") == 0;
  bool pairs = argc > 2 && (std::strcmp(argv[1], "--pairs") == 0 || whole);
  bool records = argc > 1 && std::strcmp(argv[1], "--records") == 0;
  if (argc > 1 && !quick && !(pairs && argc <= 4) && !(records && argc <= 3)) {
    std::fprintf(stderr, "usage: tms370-bench [--quick]\n       tms370-bench --pairs DEVICE [N]\n"
                 "       tms370-bench --pairs-all DEVICE [N]\n       tms370-bench --records [N]\n");
    return 2;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  here = self;
  here.erase(here.rfind('/'));
  if (pairs) {
    int n = argc > 3 ? count_arg(argv[3]) : 5;
    if (n < 1) {
      std::fprintf(stderr, "tms370-bench: N is a count of pairs, 1 or more\n");
      return 2;
    }
    return whole ? paired_whole_reads(here, argv[2], n) : paired_reads(here, argv[2], n);
  }
  if (records) {
    int n = argc > 2 ? count_arg(argv[2]) : 7;
    if (n < 1) {
      std::fprintf(stderr, "tms370-bench: N is a count of runs, 1 or more\n");
      return 2;
    }
    return records_bench(here, n);
  }
  std::string dir = temp_folder();
  auto window = quick ? 500ms : 3000ms;
  try {
    {
      target silent(dir, {"--silent-from", "1E00"});
      host h(dir, silent.link());
      h.keys("1");
      h.wait_for("Your choise? ->", 5s);
      h.keys("1");
      h.wait_for("Reading...", 5s);
      std::this_thread::sleep_for(200ms);
      std::printf("waiting on a silent target:      CPU %5.2f%% of one core (goal < 2%%)\n", 100 * cpu_share(h, window));
      silent.kill_now();
      std::this_thread::sleep_for(200ms);
      std::printf("waiting on a device that is gone: CPU %5.2f%% of one core\n", 100 * cpu_share(h, window));
      h.keys("\x1b");
      h.wait_for("ERROR!", 5s);
    }
    {
      // The whole range for steady figures; the same frames for both.
      uint32_t last = quick ? eeprom_end : memory_end;
      double addresses = last - image_start + 1;
      // The minimal loop runs before and after tms370, and the two are averaged, so that a
      // change in the machine's load during the run weighs on both sides alike.
      target t0(dir, {});
      double before = run_bare_loop(here, t0.link(), !quick);
      target t1(dir, {});
      host h(dir, t1.link());
      h.keys("1");
      h.wait_for("Your choise? ->", 5s);
      auto start = clock_type::now();
      h.keys(quick ? "1" : "2");
      h.wait_for("OK!", 600s);
      double ours = seconds(clock_type::now() - start);
      target t2(dir, {});
      double minimal = (before + run_bare_loop(here, t2.link(), !quick)) / 2;
      std::printf("host cost per address, pty:      tms370 %.1f us, minimal loop %.1f us, ratio %.2f (goal <= 1.10)\n",
                  1e6 * ours / addresses, 1e6 * minimal / addresses, ours / minimal);
    }
    {
      host h(dir, "sim");
      h.keys("1");
      h.wait_for("Your choise? ->", 5s);
      auto t0 = clock_type::now();
      h.keys("1");
      h.wait_for("OK!", 60s);
      double took = seconds(clock_type::now() - t0);
      double ideal = 512 * 8 * 10 * 12 * 16 / 1843200.0;
      std::printf("EEPROM read, paced sim line:     %.3f s against 512 x 8.33 ms = %.3f s, %+.2f%% (goal within 2%%)\n",
                  took, ideal, 100 * (took - ideal) / ideal);
      std::printf("  its CPU during the read:       %.1f%% of one core\n", 100 * h.cpu() / took);
    }
    if (!quick) {
      // The trace's cost: paced EEPROM reads without and with TMS370_TRACE, alternating.
      auto read_once = [&](const std::string& trace) {
        host h(dir, "sim", trace);
        h.keys("1");
        h.wait_for("Your choise? ->", 5s);
        auto t0 = clock_type::now();
        h.keys("1");
        h.wait_for("OK!", 60s);
        return seconds(clock_type::now() - t0);
      };
      std::vector<double> ratios;
      for (int pair = 0; pair < 3; ++pair) {
        double off = read_once("");
        double on = read_once(dir + "/trace.log");
        ratios.push_back(on / off);
        std::printf("EEPROM read, trace off / on:     %.3f s / %.3f s, ratio %.4f\n", off, on, on / off);
      }
      std::sort(ratios.begin(), ratios.end());
      std::printf("  the trace's cost, median of 3:  %+.2f%% (goal at most +1%%)\n", 100 * (ratios[1] - 1));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tms370-bench: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
