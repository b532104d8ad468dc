// Both programs read a whole file that is wrong only on its last line (a cell given a second
// value), so each parses everything and writes nothing; the cli on the built-in line sends no
// byte before its FILE is read. Time is the process's, start to exit; memory its peak RSS.
#include "bench/records.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "cli/image_formats.h"
#include "common/target_memory.h"

namespace {
struct cost {
  double seconds = 0, cpu = 0;
  long peak_kib = 0;
};

// The cells verify may have (0x1E00..0xFFFF) as tms370-cli writes them, `filler` bytes of
// extended-address records (base 0) before them, and 0x1E00 given again, differently, last.
void write_file(const std::string& name, size_t filler) {
  std::ofstream out(name, std::ios::binary);
  const std::string base = ":020000040000FA\n";
  for (size_t n = 0; n < filler; n += base.size()) out << base;
  std::vector<uint8_t> image(image_size_all);
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 7);
  std::string cells = write_ihex(image_start, image.data(), image.size());
  const uint8_t again = 0xAA;
  out << cells.substr(0, cells.rfind(':')) << write_ihex(image_start, &again, 1);  // one end record, last
  if (!out) throw std::runtime_error("cannot write " + name);
}

// One run of `argv` with `env` added; its standard error, which must hold `expect`.
cost run(const std::vector<std::string>& argv, const char* env, const std::string& err_file, const std::string& expect) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(fd, 2);
    if (env) putenv(const_cast<char*>(env));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) throw std::runtime_error("wait4");
  cost c;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  c.peak_kib = ru.ru_maxrss;
  std::ifstream in(err_file);
  std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 || said.find(expect) == std::string::npos)
    throw std::runtime_error(argv[0] + " did not refuse the file's last line: " + said);
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int records_bench(const std::string& here, int runs) {
  if (std::system("command -v srec_cat > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "tms370-bench: --records needs srec_cat (Debian: srecord)\n");
    return 1;
  }
  char tmpl[] = "/tmp/tms370-records-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  int status = 0;
  try {
    struct file {
      const char* what;
      size_t filler;
    } files[] = {{"a 64 KiB image (159 KB of HEX)", 0}, {"60 MiB of HEX", 60u << 20}};
    for (const file& f : files) {
      std::string name = dir + "/image.hex";
      write_file(name, f.filler);
      std::vector<double> ours_t, theirs_t, ours_c, theirs_c;
      long ours_m = 0, theirs_m = 0;
      for (int k = 0; k < runs; ++k) {
        cost a = run({here + "/tms370-cli", "verify", "--format", "ihex", name}, "TMS370_LINE=sim", dir + "/err",
                     "0x1E00 given again");
        cost b = run({"srec_cat", name, "-intel", "-o", "/dev/null", "-binary"}, nullptr, dir + "/err", "multiple");
        ours_t.push_back(a.seconds), ours_c.push_back(a.cpu), ours_m = std::max(ours_m, a.peak_kib);
        theirs_t.push_back(b.seconds), theirs_c.push_back(b.cpu), theirs_m = std::max(theirs_m, b.peak_kib);
      }
      double mt = median(ours_t), st = median(theirs_t);
      std::printf("%s, median of %d:\n", f.what, runs);
      std::printf("  tms370-cli %.4f s (CPU %.4f s), peak %.1f MiB\n", mt, median(ours_c), ours_m / 1024.0);
      std::printf("  srec_cat   %.4f s (CPU %.4f s), peak %.1f MiB\n", st, median(theirs_c), theirs_m / 1024.0);
      std::printf("  ratio: time %.2f (goal <= 1.5), peak memory %.2f (goal <= 2)\n", mt / st,
                  static_cast<double>(ours_m) / static_cast<double>(theirs_m));
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tms370-bench: %s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
