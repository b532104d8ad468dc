// The memory file and the link, by the FILE rules.
#include "target/files.h"

#include <fcntl.h>
#include <sys/file.h>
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
void load_memory(loader& l, const std::string& path, planned_file& out) {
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

bool save_memory(const loader& l, planned_file& out, bool (*given_up)()) {
  // A FIFO whose reader stopped reading is given up on SIGTERM or SIGINT, never a hang.
  save_hooks hooks;
  if (given_up) hooks.cancelled = given_up;
  fault f = save_file(out, l.mem.data(), l.mem.size(), hooks);
  if (f) std::fprintf(stderr, "tms370-target: %s\n", f.message().c_str());
  return !f;
}

// --link: made in a folder kept open from the start, and live while this target holds an flock
// on LINK.lock beside it. A link nobody holds (its target ended by SIGKILL) is stale and
// replaced; a live one is another target's and refused. Otherwise only what a target could have
// made is replaced: a link that leads nowhere or to a pseudo-terminal. Anything else at PATH is
// someone's file.
void make_link(const std::string& link, const std::string& to, kept_link& k) {
  size_t slash = link.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
  k.leaf = slash == std::string::npos ? link : link.substr(slash + 1);
  k.name = link;
  k.text = to;
  if (k.leaf.empty() || k.leaf == "." || k.leaf == "..") fail(wrong_kind_fault(link, "names a folder, not a link to make"));
  k.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (k.folder < 0) fail(refused_fault(folder, errno));
  const std::string lock = k.leaf + ".lock";
  for (int tries = 0; k.lock < 0; ++tries) {
    int fd = openat(k.folder, lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) fail(refused_fault(link + ".lock", errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) fail(wrong_kind_fault(link, "is the link of a running tms370-target; not replaced"));
      fail(refused_fault(link + ".lock", e));
    }
    // Locked; still the file at that name (not one an ending target just removed)?
    struct stat held, there;
    if (fstat(fd, &held) == 0 && fstatat(k.folder, lock.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
      k.lock = fd;
    } else {
      ::close(fd);
      if (tries == 3) fail(refused_because(link + ".lock", "changed while it was locked; try again"));
    }
  }
  struct stat st;
  if (fstatat(k.folder, k.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(st.st_mode)) fail(wrong_kind_fault(link, "exists and is not a link to a pseudo-terminal; not replaced"));
    char buf[4096];
    ssize_t n = readlinkat(k.folder, k.leaf.c_str(), buf, sizeof buf - 1);
    if (n < 0) fail(refused_fault(link, errno));
    buf[n] = 0;
    struct stat target;
    bool dangling = fstatat(k.folder, k.leaf.c_str(), &target, 0) != 0;
    bool pty = std::strncmp(buf, "/dev/pts/", 9) == 0;
    if (!dangling && !pty) fail(wrong_kind_fault(link, std::string("links to ") + escaped(buf) + ", not a pseudo-terminal; not replaced"));
    if (unlinkat(k.folder, k.leaf.c_str(), 0) != 0) fail(refused_fault(link, errno));
  }
  if (symlinkat(to.c_str(), k.folder, k.leaf.c_str()) != 0) fail(refused_fault(link, errno));
  if (fstatat(k.folder, k.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(refused_fault(link, errno));
  k.dev = st.st_dev;
  k.ino = st.st_ino;
}

void remove_link(kept_link& k) {
  if (k.folder < 0) return;
  struct stat st;
  char buf[4096];
  ssize_t n = -1;
  bool ours = fstatat(k.folder, k.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
              st.st_dev == k.dev && st.st_ino == k.ino &&
              (n = readlinkat(k.folder, k.leaf.c_str(), buf, sizeof buf)) >= 0 &&
              std::string(buf, static_cast<size_t>(n)) == k.text;
  if (ours) unlinkat(k.folder, k.leaf.c_str(), 0);
  else std::fprintf(stderr, "tms370-target: %s: no longer the link it made; left as it is\n", escaped(k.name).c_str());
  // The lock file goes while it is still the one locked; then the lock is let go.
  struct stat held, there;
  std::string lock = k.leaf + ".lock";
  if (fstat(k.lock, &held) == 0 && fstatat(k.folder, lock.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == there.st_dev && held.st_ino == there.st_ino)
    unlinkat(k.folder, lock.c_str(), 0);
  ::close(k.lock);
  ::close(k.folder);
  k.lock = k.folder = -1;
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
