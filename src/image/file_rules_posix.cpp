// The FILE rules on POSIX. A name is opened (links followed by the kernel, so its protections
// of links in sticky folders hold) and what it is decides the way: a regular file is replaced
// in one step, or written in place where it cannot be; a device or FIFO is written into; a name
// of one of the program's own descriptors is written through that descriptor.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/last_words.h"
#include "image/file_rules.h"

namespace {
constexpr int most_kept_out = 4;
dev_t kept_out[most_kept_out];
int kept_out_count = 0;

// The temporary file of a replace under way, removed on every way out.
int temp_dir_fd = -1;
char temp_name[32];
volatile sig_atomic_t temp_exists = 0;

void remove_temp() {
  if (!temp_exists) return;
  temp_exists = 0;
  unlinkat(temp_dir_fd, temp_name, 0);
}

fault refused(const std::string& name, int err, std::string hint = {}) { return refused_fault(name, err, std::move(hint)); }

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// N for the names of the program's own descriptors: /dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N; -1 for any other name.
int descriptor_named(const std::string& p) {
  if (p == "/dev/stdin") return 0;
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (p.compare(0, n, prefix) != 0 || p.size() == n || p.size() > n + 6) continue;
    int fd = 0;
    for (size_t i = n; i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') return -1;
      fd = fd * 10 + (p[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Follows a chain of symbolic links by their text, as far as it goes: the name at its end, and
// whether a name of the program's own descriptors stands on the way (its number in `fd`).
std::string end_of_links(const std::string& name, int& fd) {
  std::string p = name;
  fd = descriptor_named(p);
  for (int hop = 0; hop < 40 && fd < 0; ++hop) {
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) break;
    buf[n] = 0;
    std::string to = buf;
    p = to[0] == '/' ? to : folder_of(p) + "/" + to;
    fd = descriptor_named(p);
  }
  return p;
}

bool own_terminal(int fd, const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  if (isatty(fd) && tcgetpgrp(fd) >= 0) return true;  // the controlling terminal, by any name
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s;
    if (isatty(std_fd) && fstat(std_fd, &s) == 0 && S_ISCHR(s.st_mode) && s.st_rdev == st.st_rdev) return true;
  }
  return false;
}

// A device that is never a FILE: the program's terminal, or the line.
fault not_a_file(const std::string& name, int fd, const struct stat& st) {
  if (own_terminal(fd, st)) return usage_fault(name, "the terminal this program runs in, not a file");
  if (S_ISCHR(st.st_mode))
    for (int i = 0; i < kept_out_count; ++i)
      if (st.st_rdev == kept_out[i]) return usage_fault(name, "the line to the target, not a file");
  return {};
}

fault kind_refused(const std::string& name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return refused(name, EISDIR);
  if (S_ISSOCK(st.st_mode)) return usage_fault(name, "a socket, not a file");
  return {};
}

// Waits until `fd` takes bytes again; false when the wait is given up.
bool wait_writable(int fd, const save_hooks& hooks) {
  for (;;) {
    struct pollfd p {fd, POLLOUT, 0};
    int r = ::poll(&p, 1, hooks.cancelled ? 50 : -1);
    if (r > 0) return true;
    if (hooks.cancelled && hooks.cancelled()) return false;
  }
}

// Into a stream: non-blocking for as long as the write lasts, so that a reader that stops
// reading can be given up on; a reader that has gone is an error (EPIPE), not the end.
file_result write_stream(save_target& t, const uint8_t* data, size_t size, const save_hooks& hooks) {
  file_result r;
  r.opened = true;
  int fd = static_cast<int>(t.handle);
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old);
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      if (wait_writable(fd, hooks)) continue;
      r.why = refused(t.name, ECANCELED);
      break;
    }
    r.why = refused(t.name, w < 0 ? errno : EIO);
    break;
  }
  sigaction(SIGPIPE, &old, nullptr);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
  return r;
}

bool write_all_at(int fd, const uint8_t* data, size_t size, off_t at, int& err) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// As a plain write would, but with the new length reserved before an old byte is overwritten,
// so that a full disk or a size limit leaves the old content as it was.
file_result write_in_place(const save_target& t, const uint8_t* data, size_t size) {
  file_result r;
  int fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.why = refused(t.name, errno);
    return r;
  }
  r.opened = true;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = EINVAL;  // replaced by something else since the plan
  if (!err && static_cast<size_t>(st.st_size) < size) {
    err = posix_fallocate(fd, 0, static_cast<off_t>(size));
    // Where the file system cannot reserve, the length is at least claimed past the old end.
    if (err == EOPNOTSUPP || err == EINVAL) {
      err = 0;
      std::vector<uint8_t> zeros(size - static_cast<size_t>(st.st_size), 0);
      write_all_at(fd, zeros.data(), zeros.size(), st.st_size, err);
    }
  }
  if (!err) write_all_at(fd, data, size, 0, err);
  if (!err && static_cast<size_t>(st.st_size) > size && ftruncate(fd, static_cast<off_t>(size)) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) r.why = refused(t.name, err);
  return r;
}

int new_temp(int dir, std::string& name) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char n[32];
    std::snprintf(n, sizeof n, ".tms370-%06lx", (static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 8) ^ ++counter) & 0xFFFFFF);
    int fd = openat(dir, n, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      name = n;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

enum class replaced { done, failed, cannot };  // cannot: the folder will not; write in place

// A temporary file in the folder (its name short, whatever the FILE's), synced, given the old
// file's owner and mode, renamed over it, and the folder synced.
replaced replace_whole(const save_target& t, const uint8_t* data, size_t size, const save_hooks& hooks, file_result& r) {
  std::string folder = folder_of(t.path), base = base_of(t.path);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    r.why = refused(t.name, errno);
    return replaced::failed;
  }
  struct stat old;
  bool exists = fstatat(dir, base.c_str(), &old, 0) == 0;
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
    ::close(dir);
    return replaced::cannot;
  }
  std::string tmp;
  int fd = new_temp(dir, tmp);
  if (fd < 0) {
    int e = errno;
    ::close(dir);
    if (exists && (e == EACCES || e == EPERM)) return replaced::cannot;
    r.why = refused(t.name, e);
    return replaced::failed;
  }
  r.opened = true;
  temp_dir_fd = dir;
  std::snprintf(temp_name, sizeof temp_name, "%s", tmp.c_str());
  temp_exists = 1;
  add_last_word(remove_temp);
  if (hooks.temp_made) hooks.temp_made();
  int err = 0;
  if (exists) {
    // The owner first, since a change of owner clears the set-id bits; then the mode. Where the
    // owner cannot be kept (not root), the group may still be one of the user's own.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      int unused = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      (void)unused;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) err = errno;
  }
  if (!err) write_all_at(fd, data, size, 0, err);
  if (!err && fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  replaced result = replaced::done;
  if (!err && renameat(dir, tmp.c_str(), dir, base.c_str()) != 0) {
    err = errno;
    // A sticky folder lets no one but the owner rename over a file: written in place instead.
    if (exists && (err == EPERM || err == EACCES || err == EBUSY || err == EXDEV)) result = replaced::cannot;
  }
  if (err) {
    remove_temp();
  } else {
    temp_exists = 0;
    fsync(dir);  // the rename is durable only once the folder is; best effort
  }
  drop_last_word(remove_temp);
  temp_dir_fd = -1;
  ::close(dir);
  if (err && result != replaced::cannot) {
    r.why = refused(t.name, err);
    return replaced::failed;
  }
  return result;
}

// The way for a name that opened as a regular file, or did not open because nothing is there.
fault plan_regular(const std::string& name, const std::string& at, bool exists, const struct stat& st, save_target& t) {
  t.way = save_way::replace;
  if (exists) {
    char real[PATH_MAX];
    if (!realpath(at.c_str(), real)) return refused(name, errno);
    t.path = real;
    if (st.st_nlink > 1) t.way = save_way::in_place;  // every link keeps seeing the same bytes
    else if (faccessat(AT_FDCWD, folder_of(t.path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) t.way = save_way::in_place;
    return {};
  }
  // Nothing there yet: its folder must let this user create it.
  std::string folder = folder_of(at);
  if (base_of(at).empty()) return refused(name, EISDIR);
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return refused(name, errno);
  struct stat fs;
  if (stat(real, &fs) != 0) return refused(name, errno);
  if (!S_ISDIR(fs.st_mode)) return refused(name, ENOTDIR);
  if (faccessat(AT_FDCWD, real, W_OK | X_OK, AT_EACCESS) != 0) return refused(name, errno);
  if (base_of(at).size() > NAME_MAX) return refused(name, ENAMETOOLONG);
  t.path = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + base_of(at);
  return {};
}

fault plan_descriptor(const std::string& name, int n, int mode_wanted, save_target& t) {
  int flags = fcntl(n, F_GETFL);
  if (flags < 0) return refused(name, EBADF);
  int acc = flags & O_ACCMODE;
  if (acc != O_RDWR && acc != mode_wanted) return refused(name, EBADF);
  struct stat st;
  if (fstat(n, &st) != 0) return refused(name, errno);
  if (fault f = not_a_file(name, n, st)) return f;
  if (fault f = kind_refused(name, st)) return f;
  t.way = save_way::stream;
  t.handle = n;
  t.own = true;
  return {};
}
}  // namespace

save_target::~save_target() {
  if (handle >= 0 && !own) ::close(static_cast<int>(handle));
}

void keep_out_of_files(const std::string& device) {
  struct stat st;
  if (kept_out_count < most_kept_out && stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    kept_out[kept_out_count++] = st.st_rdev;
}

fault plan_save(const std::string& name, save_target& t) {
  t.name = name;
  if (name.empty()) return refused("''", ENOENT);
  int n = -1;
  std::string at = end_of_links(name, n);
  if (n >= 0) return plan_descriptor(name, n, O_WRONLY, t);
  // Opened without creating or cutting anything: a FIFO without a reader says so at once
  // (ENXIO), a file this user may not write is refused as a plain write would be.
  int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT) return plan_regular(name, at, false, st, t);
    if (e == ENXIO && stat(name.c_str(), &st) == 0) {
      if (S_ISFIFO(st.st_mode)) return refused(name, e, "a FIFO with no reader; start its reader first");
      if (S_ISSOCK(st.st_mode)) return usage_fault(name, "a socket, not a file");
    }
    return refused(name, e);
  }
  if (fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return refused(name, e);
  }
  fault f = not_a_file(name, fd, st);
  if (!f) f = kind_refused(name, st);
  if (!f && S_ISREG(st.st_mode)) f = plan_regular(name, name, true, st, t);
  if (f || S_ISREG(st.st_mode)) {
    ::close(fd);
    return f;
  }
  t.way = save_way::stream;
  t.handle = fd;
  return {};
}

file_result save_file(save_target& t, const uint8_t* data, size_t size, const save_hooks& hooks) {
  if (t.way == save_way::stream) return write_stream(t, data, size, hooks);
  file_result r;
  if (t.way == save_way::replace) {
    replaced how = replace_whole(t, data, size, hooks, r);
    if (how != replaced::cannot) return r;
    r = {};
  }
  return write_in_place(t, data, size);
}

file_result load_file(const std::string& name, size_t most, bool streams, std::vector<uint8_t>& out, uint64_t& length,
                      uint64_t count_to) {
  file_result r;
  out.clear();
  length = 0;
  if (name.empty()) {
    r.why = refused("''", ENOENT);
    return r;
  }
  int n = -1;
  end_of_links(name, n);
  int fd = -1;
  struct stat st {};
  if (n >= 0) {
    int flags = fcntl(n, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) {
      r.why = refused(name, EBADF);
      return r;
    }
    fd = n;
  } else {
    // A FIFO is looked at before it is opened: an open for reading waits for a writer.
    if (stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && !streams) {
      r.why = usage_fault(name, "a FIFO; tms370 reads its image from a file only");
      return r;
    }
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (streams ? 0 : O_NONBLOCK);
    while ((fd = ::open(name.c_str(), flags)) < 0 && errno == EINTR) {}
    if (fd < 0) {
      r.why = refused(name, errno);
      return r;
    }
  }
  auto done = [&](fault f, bool opened) {
    if (fd != n) ::close(fd);
    r.why = std::move(f);
    r.opened = opened;
    return r;
  };
  if (fstat(fd, &st) != 0) return done(refused(name, errno), false);
  if (fault f = not_a_file(name, fd, st)) return done(f, false);
  if (S_ISSOCK(st.st_mode)) return done(usage_fault(name, "a socket, not a file"), false);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !streams)
    return done(usage_fault(name, S_ISFIFO(st.st_mode) ? "a FIFO or pipe; tms370 reads its image from a file only"
                                                       : "a device; tms370 reads its image from a file only"),
                false);
  if (S_ISDIR(st.st_mode)) return done(refused(name, EISDIR), true);
  if (!S_ISREG(st.st_mode) && n < 0) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  uint64_t limit = S_ISREG(st.st_mode) ? most : (count_to > most ? count_to : most);
  std::vector<uint8_t> buf(65536);
  while (length < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - length));
    ssize_t got = ::read(fd, buf.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      struct pollfd p {fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (got < 0) return done(refused(name, errno), true);
    if (got == 0) break;
    size_t keep = out.size() < most ? std::min(static_cast<size_t>(got), most - out.size()) : 0;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(keep));
    length += static_cast<uint64_t>(got);
  }
  if (S_ISREG(st.st_mode)) length = static_cast<uint64_t>(st.st_size);
  return done({}, true);
}

fault open_append(const std::string& name, int& fd_out) {
  if (name.empty()) return refused("''", ENOENT);
  int n = -1;
  end_of_links(name, n);
  if (n >= 0) {
    save_target t;
    if (fault f = plan_descriptor(name, n, O_WRONLY, t)) return f;
    int d = fcntl(n, F_DUPFD_CLOEXEC, 3);
    if (d < 0) return refused(name, errno);
    fd_out = d;
    return {};
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    struct stat st;
    if (e == ENXIO && stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return refused(name, e, "a FIFO with no reader; start its reader first");
    if (e == ENXIO && stat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return usage_fault(name, "a socket, not a file");
    return refused(name, e);
  }
  struct stat st;
  fault f;
  if (fstat(fd, &st) != 0) f = refused(name, errno);
  if (!f) f = not_a_file(name, fd, st);
  if (!f) f = kind_refused(name, st);
  if (f) {
    ::close(fd);
    return f;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_out = fd;
  return {};
}
