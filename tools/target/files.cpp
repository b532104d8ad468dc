// The memory file and the link, by the FILE rules.
#include "target/files.h"

#include <dirent.h>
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

// --link: made in a folder walked by the FILE rules and kept open from the start, and live
// while this target holds an flock on LINK.lock beside it. The lock says whose link it guards
// ("tms370-target", then the link's text) and is whole before its name stands: written and
// locked first as an unnamed file (O_TMPFILE) or, where the system has none, under a name of
// this target's own (.LINK.lock.PID), then linked into place, which never replaces, so that a
// target killed at any step leaves no half-made lock (at most a temporary file, which the next
// start in that folder removes). One that nobody holds (its target ended by SIGKILL) is stale,
// and is taken over (a new whole lock renamed over it) when it says so, or is empty (an earlier
// version's kill), is the runner's own and a plain file; its link is then replaced when it is
// the runner's own and holds the text the lock names. Anything else at LINK or LINK.lock is
// someone's and left as it is; a refused --link leaves no lock behind.
namespace {
constexpr const char* lock_says = "tms370-target\n";
#ifdef O_TMPFILE
constexpr int unnamed_file = O_TMPFILE;
#else
constexpr int unnamed_file = 0;  // no such files here: the open fails, and a named one is made
#endif

// What a lock file says of its link: its text, or false when it is no target's lock. An empty
// one is a lock whose target was killed before it said anything: it names no link.
bool lock_text(int fd, std::string& text) {
  char buf[4200];
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  if (n == 0) {
    text.clear();
    return true;
  }
  if (n < 0 || static_cast<size_t>(n) == sizeof buf) return false;
  std::string s(buf, static_cast<size_t>(n));
  size_t head = std::strlen(lock_says);
  if (s.compare(0, head, lock_says) != 0 || s.back() != '\n') return false;
  text = s.substr(head, s.size() - head - 1);
  return text.find('\n') == std::string::npos;
}

bool is_temp_of(const std::string& name, const std::string& lock) {
  std::string head = "." + lock + ".";
  return name.size() > head.size() && name.compare(0, head.size(), head) == 0 &&
         name.find_first_not_of("0123456789", head.size()) == std::string::npos;
}

// Temporary locks (.LINK.lock.PID) that a killed target left: the runner's own plain files that
// nobody holds go.
void remove_stray_temps(int folder, const std::string& lock) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* e = readdir(d)) {
    if (!is_temp_of(e->d_name, lock)) continue;
    int t = openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st, there;
    if (t >= 0 && fstat(t, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(t, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == there.st_ino && st.st_dev == there.st_dev)
      unlinkat(folder, e->d_name, 0);
    if (t >= 0) ::close(t);
  }
  closedir(d);
}

// A new lock, written whole and held before any name of it stands: its descriptor, with its
// temporary name in `temp` ("" for an unnamed one), or -1 with errno.
int whole_lock(int folder, const std::string& lock, const std::string& text, std::string& temp) {
  std::string s = lock_says + text + "\n";
  temp.clear();
  // An unnamed file is given its name through /proc's link to it: without /proc, a named one.
  int fd = access("/proc/self/fd", F_OK) == 0 ? openat(folder, ".", unnamed_file | O_RDWR | O_CLOEXEC, 0600) : -1;
  if (fd < 0) {
    temp = "." + lock + "." + std::to_string(getpid());
    unlinkat(folder, temp.c_str(), 0);  // a stray of an earlier target that had this number
    fd = openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || pwrite(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size()) ||
      fsync(fd) != 0) {
    int e = errno;
    if (!temp.empty()) unlinkat(folder, temp.c_str(), 0);
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The whole lock given the name `lock`, which must be free: EEXIST where it is not. Its
// temporary name goes once it has its own.
bool name_lock(int folder, int fd, std::string& temp, const std::string& lock) {
  if (!temp.empty()) {
    if (linkat(folder, temp.c_str(), folder, lock.c_str(), 0) != 0) return false;
    unlinkat(folder, temp.c_str(), 0);
    temp.clear();
    return true;
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), folder, lock.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The whole lock put over a stale one that the caller holds: a rename, so that the name never
// stands for a half-made lock. An unnamed lock is first linked beside it.
bool replace_lock(int folder, int fd, std::string& temp, const std::string& lock) {
  if (temp.empty()) {
    temp = "." + lock + "." + std::to_string(getpid());
    unlinkat(folder, temp.c_str(), 0);
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  }
  if (renameat(folder, temp.c_str(), folder, lock.c_str()) != 0) return false;
  temp.clear();
  return true;
}
}  // namespace

void make_link(const std::string& link, const std::string& to, kept_link& k) {
  size_t slash = link.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
  k.leaf = slash == std::string::npos ? link : link.substr(slash + 1);
  k.name = link;
  k.text = to;
  if (k.leaf.empty() || k.leaf == "." || k.leaf == "..") fail(wrong_kind_fault(link, "names a folder, not a link to make"));
  if (fault f = open_folder(folder, k.folder)) fail(f);
  const std::string lock = k.leaf + ".lock", lock_name = link + ".lock";
  remove_stray_temps(k.folder, lock);
  // The lock names the link before the link stands, so that a target killed in between leaves
  // a lock that names its link (or no link at all), never a link no lock names.
  std::string temp;
  int mine = whole_lock(k.folder, lock, to, temp);
  if (mine < 0) fail(refused_fault(lock_name, errno));
  // A refusal from here on takes away the new lock's temporary name, and the lock this target
  // put at LINK.lock (made or taken over), and only that one.
  auto refuse = [&](const fault& f) {
    if (!temp.empty()) unlinkat(k.folder, temp.c_str(), 0);
    if (k.lock >= 0) unlinkat(k.folder, lock.c_str(), 0);
    fail(f);
  };
  std::string stale_text;  // the text a stale lock names
  // What stands at LINK: nothing, or the link a stale lock names, the runner's own, which is a
  // target's to replace; anything else is refused, before a stale lock is taken over.
  auto check_link = [&]() {
    struct stat st;
    if (fstatat(k.folder, k.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    std::string text;
    char buf[4096];
    ssize_t n = S_ISLNK(st.st_mode) ? readlinkat(k.folder, k.leaf.c_str(), buf, sizeof buf) : -1;
    if (n >= 0) text.assign(buf, static_cast<size_t>(n));
    bool ours = S_ISLNK(st.st_mode) && st.st_uid == geteuid() && !k.made_lock && n >= 0 && !stale_text.empty() &&
                text == stale_text;
    if (!ours) {
      if (!S_ISLNK(st.st_mode)) refuse(wrong_kind_fault(link, "exists and is not a link to a pseudo-terminal; not replaced"));
      refuse(wrong_kind_fault(link, std::string("is a link to ") + escaped(text) + " that no stale lock of tms370-target's names; not replaced"));
    }
    if (unlinkat(k.folder, k.leaf.c_str(), 0) != 0) refuse(refused_fault(link, errno));
  };
  for (int tries = 0; k.lock < 0; ++tries) {
    if (name_lock(k.folder, mine, temp, lock)) {
      k.made_lock = true;
      k.lock = mine;
      break;
    }
    if (errno != EEXIST) refuse(refused_fault(lock_name, errno));
    int fd = openat(k.folder, lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && tries < 3) continue;  // an ending target just removed it
    if (fd < 0) refuse(refused_fault(lock_name, errno == ELOOP ? EEXIST : errno));
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      refuse(wrong_kind_fault(lock_name, "exists and is no lock of tms370-target's; left as it is"));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK)
        refuse(wrong_kind_fault(link, held.st_uid == geteuid() ? "is the link of a running tms370-target; not replaced"
                                                             : "is the link of another user's running tms370-target; not replaced"));
      refuse(refused_fault(lock_name, e));
    }
    if (held.st_uid != geteuid()) {
      ::close(fd);
      refuse(wrong_kind_fault(lock_name, "is another user's lock, which no target holds; left as it is"));
    }
    if (!lock_text(fd, stale_text)) {
      ::close(fd);
      refuse(wrong_kind_fault(lock_name, "exists and is no lock of tms370-target's; left as it is"));
    }
    // Locked; still the file at that name (not one an ending target just removed)? Then the new
    // lock takes its place whole, while the stale one is still held.
    struct stat there;
    if (fstatat(k.folder, lock.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == there.st_dev &&
        held.st_ino == there.st_ino) {
      check_link();
      if (!replace_lock(k.folder, mine, temp, lock)) {
        int e = errno;
        ::close(fd);
        refuse(refused_fault(lock_name, e));
      }
      ::close(fd);
      k.lock = mine;
      std::fprintf(stderr, "tms370-target: %s: a stale lock (its target had ended); taken over\n", escaped(lock_name).c_str());
    } else {
      ::close(fd);
      if (tries == 3) refuse(refused_because(lock_name, "changed while it was locked; try again"));
    }
  }
  struct stat st;
  if (k.made_lock) check_link();
  if (symlinkat(to.c_str(), k.folder, k.leaf.c_str()) != 0) refuse(refused_fault(link, errno));
  if (fstatat(k.folder, k.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) refuse(refused_fault(link, errno));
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
  uint64_t length = 0;
  // Read a piece at a time, and only the run to answer as held: the text itself is never held
  // whole, and of the other runs no more than their list shows.
  trace_reader reader(runs, o.run ? static_cast<size_t>(o.run) : 1);
  auto take = [&](const uint8_t* data, size_t size) { return reader.take(reinterpret_cast<const char*>(data), size); };
  if (fault f = load_file(o.replay, most, true, take, length, uint64_t{most} + 1)) fail(f);
  if (length > most) fail(refused_because(o.replay, "larger than 256 MiB; not a trace of this tool"));
  if (!reader.error().empty() || !reader.finish()) fail(refused_because(o.replay, reader.error()));
  size_t count = reader.count();
  if (count == 0) fail(refused_because(o.replay, "no run in it (not a trace?)"));
  if (o.run > static_cast<int>(count))
    fail(refused_because(o.replay, "holds " + std::to_string(count) + " runs, not " + std::to_string(o.run)));
  if (o.run == 0 && count > 1) {
    std::fprintf(stderr, "tms370-target: %s holds %zu runs; pick one with --run N:\n", escaped(o.replay).c_str(), count);
    // The trace came from outside: its texts escaped, and the list bounded, its first and last
    // runs shown and the rest counted.
    std::vector<run_names> listed = reader.listed();
    for (size_t k = 0; k < listed.size(); ++k) {
      if (k == trace_reader::listed_each_end && count > listed.size())
        std::fprintf(stderr, "  ... %zu more ...\n", count - listed.size());
      const run_names& r = listed[k];
      std::fprintf(stderr, "  %zu  %s  %s: %s\n", r.number, escaped(r.started).c_str(), escaped(r.program).c_str(),
                   r.command.empty() ? "(no command)" : escaped(r.command).c_str());
    }
    std::exit(2);
  }
  return runs.front();
}
