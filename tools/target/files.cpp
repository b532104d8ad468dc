// The memory file and the link, by the FILE rules.
#include "target/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/escaped.h"
#include "target/options.h"
#include "target/replay.h"

// The memory file is settled at start: one that could not be saved, or that is longer than the
// memory, is refused before the line is served. A missing file starts from the built-in fill,
// a shorter one keeps the fill behind it; a device or FIFO is only written into.
void load_memory(loader& l, const std::string& path, save_target& out) {
  if (fault f = plan_save(path, out)) fail(f);
  if (out.way == save_way::stream) return;
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  fault why = load_planned(out, l.mem.size(), bytes, length);
  if (why.cause == fault_cause::not_opened && why.err == ENOENT) return;  // a new memory file, saved on the first write
  if (why) fail(why);
  if (length > l.mem.size())
    fail(wrong_kind_fault(path, "longer than the target's 65,536 bytes of memory (" + std::to_string(length) + " bytes)"));
  std::copy(bytes.begin(), bytes.end(), l.mem.begin());
}

void save_memory(const loader& l, save_target& out) {
  if (fault f = save_file(out, l.mem.data(), l.mem.size())) std::fprintf(stderr, "tms370-target: %s\n", f.message().c_str());
}

// --link replaces only what it could have made itself: a symbolic link that leads nowhere, or
// to a pseudo-terminal (an earlier run's). Anything else at PATH is someone's file.
void make_link(const std::string& link, const std::string& to) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) fail(wrong_kind_fault(link, "exists and is not a link to a pseudo-terminal; not replaced"));
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) fail(refused_fault(link, errno));
    buf[n] = 0;
    struct stat target;
    bool dangling = stat(link.c_str(), &target) != 0;
    bool pty = std::strncmp(buf, "/dev/pts/", 9) == 0;
    if (!dangling && !pty) fail(wrong_kind_fault(link, std::string("links to ") + escaped(buf) + ", not a pseudo-terminal; not replaced"));
    if (::unlink(link.c_str()) != 0) fail(refused_fault(link, errno));
  }
  if (symlink(to.c_str(), link.c_str()) != 0) fail(refused_fault(link, errno));
}

const trace_run& load_replay(const options& o, std::vector<trace_run>& runs) {
  constexpr size_t most = 256u << 20;  // a whole read's trace is some 15 MB
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  if (fault f = load_file(o.replay, most, true, bytes, length, uint64_t{most} + 1)) fail(f);
  if (length > most) fail(refused_because(o.replay, "larger than 256 MiB; not a trace of this tool"));
  std::string error;
  if (!read_trace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), runs, error))
    fail(refused_because(o.replay, error));
  if (runs.empty()) fail(refused_because(o.replay, "no run in it (not a trace?)"));
  if (o.run > static_cast<int>(runs.size()))
    fail(refused_because(o.replay, "holds " + std::to_string(runs.size()) + " runs, not " + std::to_string(o.run)));
  if (o.run == 0 && runs.size() > 1) {
    std::fprintf(stderr, "tms370-target: %s holds %zu runs; pick one with --run N:\n", escaped(o.replay).c_str(), runs.size());
    // The trace came from outside: its texts escaped, and the list bounded, its first and last
    // runs shown and the rest counted.
    constexpr size_t shown_each_end = 10;
    for (size_t k = 0; k < runs.size(); ++k) {
      if (k == shown_each_end && runs.size() > 2 * shown_each_end) {
        std::fprintf(stderr, "  ... %zu more ...\n", runs.size() - 2 * shown_each_end);
        k = runs.size() - shown_each_end - 1;
        continue;
      }
      std::fprintf(stderr, "  %zu  %s  %s: %s\n", k + 1, escaped(runs[k].started).c_str(), escaped(runs[k].program).c_str(),
                   runs[k].command.empty() ? "(no command)" : escaped(runs[k].command).c_str());
    }
    std::exit(2);
  }
  return runs[o.run ? static_cast<size_t>(o.run - 1) : 0];
}
