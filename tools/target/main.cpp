// tms370-target: the simulated serial loader on a serial device or a new pseudo-terminal, so
// that tms370 can be tried, and tested, against a real tty without a board.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/escaped.h"
#include "common/os_waits.h"
#include "ways_out/ways_out.h"
#include "ports/tty_posix.h"
#include "target/files.h"
#include "target/options.h"
#include "target/replay.h"
#include "target/serve.h"
#include "target/target_pty.h"

int main(int argc, char** argv) {
  options o = parse(argc, argv);
  // Every way out puts back what was changed outside: the device's settings, a temporary file.
  guard_ways_out();
  loader l = make_loader();
  l.misbehaviour = o.misbehaviour;
  planned_file mem_out;
  if (!o.memory.empty()) load_memory(l, o.memory, mem_out);
  std::vector<trace_run> runs;
  const trace_run* run = o.replay.empty() ? nullptr : &load_replay(o, runs);
  int log = -1;
  if (!o.log.empty())
    if (fault f = open_append(o.log, log)) fail(f);

  int fd = -1, held = -1;
  std::string name;
  if (o.device.empty()) {
    if (fault f = open_pty(fd, held, name)) fail(f);
  } else {
    name = o.device;
    if (fault f = open_tty(name, fd)) fail(f);
  }
  kept_link link;
  if (!o.link.empty()) make_link(o.link, name, link);
  catch_target_signals();
  // Paced answers sleep to a due time; the default 50 us of timer slack would add up to
  // several per cent over a transfer.
  tighten_timer_slack();

  std::printf("tms370-target: serving %s\n", escaped(name).c_str());
  std::fflush(stdout);
  std::unique_ptr<replayer> replay;
  if (run) {
    replay = std::make_unique<replayer>(*run);
    // What init_com dropped, best effort: a host empties the line when it opens it.
    for (uint8_t b : run->early) {
      ssize_t w = ::write(fd, &b, 1);
      (void)w;
    }
  }
  bool saved = serve(o, l, fd, log, o.memory.empty() ? nullptr : &mem_out, replay.get());

  if (log >= 0) ::close(log);
  remove_link(link);
  if (o.device.empty()) {
    ::close(held);
    ::close(fd);
  } else {
    close_tty(fd);
  }
  return !saved || (replay && !replay->whole()) ? 1 : 0;
}
