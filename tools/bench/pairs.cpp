// paired_reads: tms370 timed from its key to "OK!" on its screen, the bare loop as it times
// itself, one after the other, so that a drift in the machine weighs on both alike.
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

#include "bench/bare_loop_run.h"
#include "bench/pty_host.h"

namespace {
using namespace std::chrono_literals;

struct read_time {
  double seconds, cpu;
};

read_time tms370_read(const std::string& here, const std::string& dir, const std::string& device) {
  pty_host h(here + "/tms370", dir, device);
  h.keys("1");
  h.wait_for("Your choise? ->", 10s);
  double cpu0 = h.cpu();
  auto t0 = pty_host::clock::now();
  h.keys("1");
  h.wait_for("OK!", 600s);
  double took = std::chrono::duration<double>(pty_host::clock::now() - t0).count();
  read_time r{took, (h.cpu() - cpu0) / took};
  h.keys("x");
  h.wait_for("Select number:", 10s);
  h.keys("\x1b");
  return r;
}

}  // namespace

int paired_reads(const std::string& here, const std::string& device, int pairs) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tms370-pairs-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::fprintf(stderr, "tms370-bench: a temporary folder in %s: %s\n", tmp && *tmp ? tmp : "/tmp", std::strerror(errno));
    return 1;
  }
  std::vector<double> ratios;
  int status = 0;
  try {
    for (int i = 0; i < pairs; ++i) {
      read_time ours = tms370_read(here, dir, device);
      double loop = run_bare_loop(here, device);
      ratios.push_back(ours.seconds / loop);
      std::printf("%s: tms370 %.3f s (CPU %.1f%%), bare loop %.3f s, ratio %.3f\n", device.c_str(), ours.seconds,
                  100 * ours.cpu, loop, ours.seconds / loop);
      std::fflush(stdout);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: ratios", device.c_str());
    for (double r : ratios) std::printf(" %.3f", r);
    std::printf(", median %.3f\n", sorted[(sorted.size() - 1) / 2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tms370-bench: %s\n", e.what());
    status = 1;
  }
  std::string image = dir + "/tms370.bin";
  ::unlink(image.c_str());
  ::rmdir(dir.c_str());
  return status;
}
