// The FILE rules on POSIX, the load: a name walked as a save walks it, what stands at its end
// looked at before it is opened (an open of a FIFO waits for a writer), then read.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_rules_posix.h"

namespace {
// Up to `most` bytes from `fd` to `take`, a piece at a time (a stream: counting on to
// `count_to`), and the true length: of a regular file what stands from where its descriptor is
// (standard input may be part-way through it) to its end, which the read must get; of anything
// else, and of a regular file that says it is empty (a /proc file has content all the same),
// what the read got.
fault read_from(const std::string& name, int fd, const struct stat& st, size_t most, uint64_t count_to,
                const load_sink& take, uint64_t& length) {
  bool sized = S_ISREG(st.st_mode) && st.st_size > 0;
  off_t at = sized ? ::lseek(fd, 0, SEEK_CUR) : 0;
  uint64_t stands = sized && at >= 0 && st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
  uint64_t limit = sized ? std::min<uint64_t>(most, stands) : (count_to > most ? count_to : most);
  std::vector<uint8_t> buf(8192);
  uint64_t kept = 0;
  bool taken_all = true;
  while (length < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - length));
    ssize_t got = ::read(fd, buf.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      struct pollfd p {fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (got < 0) return refused(name, errno);
    if (got == 0) break;
    size_t keep = kept < most ? static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(got), most - kept)) : 0;
    length += static_cast<uint64_t>(got);
    kept += keep;
    if (keep && !take(buf.data(), keep)) {
      taken_all = false;
      break;
    }
  }
  if (sized) {
    if (taken_all && length < limit) return refused_because(name, "shrank while it was read");
    length = stands;
  }
  return {};
}

load_sink into(std::vector<uint8_t>& out) {
  return [&out](const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
    return true;
  };
}

const char* only_files(const struct stat& st) {
  return S_ISFIFO(st.st_mode) ? "a FIFO or pipe; tms370 reads its image from a file only"
                              : "a device; tms370 reads its image from a file only";
}

// Opens what the walk found; -1 with `why`, or with `again` where it changed since the look.
int open_walked(const std::string& name, const walked& w, bool streams, fault& why, bool& again) {
  if (w.leaf.empty() || (w.exists && S_ISDIR(w.st.st_mode))) {
    why = not_opened(refused(name, EISDIR));
    return -1;
  }
  if (!w.exists) {
    why = not_opened(refused(name, ENOENT));
    return -1;
  }
  // What tms370 refuses by its kind is refused before any open: an open of a device may raise
  // a port's DTR and RTS (and reset a board), an open of a FIFO waits for a writer.
  if (!S_ISREG(w.st.st_mode) && !streams) {
    why = not_opened(wrong_kind_fault(name, S_ISSOCK(w.st.st_mode)   ? "a socket, not a file"
                                            : S_ISFIFO(w.st.st_mode) ? "a FIFO; tms370 reads its image from a file only"
                                                                     : only_files(w.st)));
    return -1;
  }
  int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | (streams ? 0 : O_NONBLOCK);
  int fd;
  while ((fd = openat(w.folder, w.leaf.c_str(), flags)) < 0 && errno == EINTR) {}
  if (fd < 0) {
    again = errno == ELOOP || errno == ENOENT;
    why = not_opened(again ? changed_since_looked(name) : refused(name, errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !same_file(st, w.st)) {
    ::close(fd);
    again = true;
    why = not_opened(changed_since_looked(name));
    return -1;
  }
  return fd;
}
}  // namespace

fault load_file(const std::string& name, size_t most, bool streams, std::vector<uint8_t>& out, uint64_t& length,
                uint64_t count_to) {
  out.clear();
  return load_file(name, most, streams, into(out), length, count_to);
}

fault load_file(const std::string& name, size_t most, bool streams, const load_sink& take, uint64_t& length,
                uint64_t count_to) {
  length = 0;
  int fd = -1;
  int own = -1;
  for (int tries = 1; fd < 0 && own < 0; ++tries) {
    walked w;
    if (fault f = walk(name, w)) return not_opened(f);
    if (w.descriptor >= 0) {
      int flags = fcntl(w.descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return not_opened(refused(name, EBADF));
      own = w.descriptor;
      break;
    }
    bool again = false;
    fault why;
    fd = open_walked(name, w, streams, why, again);
    if (fd < 0 && (!again || tries == 3)) return why;
  }
  int use = own >= 0 ? own : fd;
  auto done = [&](fault f) {
    if (fd >= 0) ::close(fd);
    return f;
  };
  struct stat st;
  if (fstat(use, &st) != 0) return done(not_opened(refused(name, errno)));
  if (fault f = not_a_file(name, use, st)) return done(not_opened(f));
  if (S_ISSOCK(st.st_mode)) return done(not_opened(wrong_kind_fault(name, "a socket, not a file")));
  if (S_ISDIR(st.st_mode)) return done(not_opened(refused(name, EISDIR)));
  if (!S_ISREG(st.st_mode) && !streams) return done(not_opened(wrong_kind_fault(name, only_files(st))));
  if (!S_ISREG(st.st_mode) && own < 0) {
    int flags = fcntl(use, F_GETFL);
    if (flags >= 0) fcntl(use, F_SETFL, flags & ~O_NONBLOCK);
  }
  return done(read_from(name, use, st, most, count_to, take, length));
}

fault load_planned(const planned_file& t, size_t most, std::vector<uint8_t>& out, uint64_t& length) {
  out.clear();
  length = 0;
  if (t.file < 0 || t.folder < 0) return not_opened(refused(t.name, ENOENT));
  int fd = openat(static_cast<int>(t.folder), t.leaf.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return not_opened(errno == ELOOP || errno == ENOENT ? changed_since_looked(t.name) : refused(t.name, errno));
  struct stat st;
  fault why;
  if (fstat(fd, &st) != 0) why = refused(t.name, errno);
  else if (static_cast<uint64_t>(st.st_dev) != t.dev || static_cast<uint64_t>(st.st_ino) != t.ino)
    why = changed_since_looked(t.name);
  else
    why = read_from(t.name, fd, st, most, 0, into(out), length);
  ::close(fd);
  return why;
}
