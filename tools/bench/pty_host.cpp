// pty_host: forkpty, keys in, the screen out.
#include "bench/pty_host.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/run_counts.h"

// Returns only once the menu prompt is on the screen, so a caller may send keys at once. A program
// that cannot start ends the child with 126 or 127; the wait below then fails and throws.
pty_host::pty_host(const std::string& program, const std::string& dir, const std::string& line,
                   const std::string& trace) {
  struct winsize ws {25, 80, 0, 0};
  pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TMS370_LINE", line.c_str(), 1);
    if (!trace.empty()) setenv("TMS370_TRACE", trace.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  try {
    wait_for("Select number:", std::chrono::seconds(10));
  } catch (...) {
    end();  // no destructor runs for a constructor that throws
    throw;
  }
}

pty_host::~pty_host() { end(); }

void pty_host::end() {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ::close(master);
}

void pty_host::keys(const std::string& k) {
  if (::write(master, k.data(), k.size()) < 0) throw std::runtime_error("write to tms370");
}

void pty_host::wait_for(const std::string& text, clock::duration most) {
  auto until = clock::now() + most;
  // The search backs up by the text's length, so a text split between two reads is still found:
  // with 100 characters on the screen and a text of 14, it starts at 86. A text that already ends
  // the screen therefore matches at once.
  size_t from = screen.size();
  while (screen.find(text, from >= text.size() ? from - text.size() : 0) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
    if (left < 0) throw std::runtime_error("tms370 did not show \"" + text + "\"");
    struct pollfd p {master, POLLIN, 0};
    // left is cut to whole milliseconds, so one is added: with 0.4 ms to go it polls for 1, not 0,
    // and does not spin.
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 1000))) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<size_t>(n));
      else throw std::runtime_error("tms370's terminal closed before \"" + text + "\"");
    }
  }
}

double pty_host::cpu() const { return process_cpu(pid); }
