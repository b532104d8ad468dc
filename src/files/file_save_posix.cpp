// The FILE rules on POSIX, the save: into a stream, in place through the file the plan opened,
// or a replace made in the folder the plan opened, which looks at the name once more, without
// following it, before its rename.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "ways_out/last_words.h"
#include "files/file_rules_posix.h"

namespace {
// The temporary file of a replace under way, removed on every way out.
int temp_dir_fd = -1;
char temp_name[32];
volatile sig_atomic_t temp_exists = 0;

void remove_temp() {
  if (!temp_exists) return;
  temp_exists = 0;
  unlinkat(temp_dir_fd, temp_name, 0);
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
fault write_stream(planned_file& t, const uint8_t* data, size_t size, const save_hooks& hooks) {
  fault why;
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
      why = refused(t.name, ECANCELED);
      break;
    }
    why = refused(t.name, w < 0 ? errno : EIO);
    break;
  }
  sigaction(SIGPIPE, &old, nullptr);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
  return why;
}

// Does the whole name, walked again as the plan walked it, still lead to the kept folder and
// the same last part? A folder on the way renamed and another put in its place is a change too.
bool name_leads_to_kept_folder(const planned_file& t, int folder) {
  walked w;
  struct stat kept;
  if (walk(t.name, w) || w.descriptor >= 0 || fstat(folder, &kept) != 0) return false;
  return same_file(w.folder_st, kept) && w.leaf == t.leaf;
}

// Does the name still stand for what the plan found there (the same file, or still nothing)?
// Looked at in the kept folder, not followed: a link put there since is a change; and the name
// as given must still lead to that folder.
bool still_planned(const planned_file& t) {
  struct stat now;
  int folder = static_cast<int>(t.folder);
  if (!name_leads_to_kept_folder(t, folder)) return false;
  if (fstatat(folder, t.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT && t.file < 0;
  return t.file >= 0 && static_cast<uint64_t>(now.st_dev) == t.dev && static_cast<uint64_t>(now.st_ino) == t.ino;
}

// As a plain write would, through the file the plan opened, but with the new length reserved
// before an old byte is overwritten, so that a full disk or a size limit leaves the old content
// as it was.
fault write_in_place(planned_file& t, const uint8_t* data, size_t size) {
  int fd = static_cast<int>(t.file);
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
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
  if (err) return refused(t.name, err);
  if (!still_planned(t))
    return refused_because(t.name, "changed while the transfer ran; the bytes went into the file it named before");
  return {};
}

int new_temp(int dir, std::string& name) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char n[32];
    std::snprintf(n, sizeof n, ".tms370-%06lx", (static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 8) ^ ++counter) & 0xFFFFFF);
    int fd = openat(dir, n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      name = n;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The planned file's owner and mode for the new one, taken from the file the plan opened, so
// that nothing put at the name since can lend its own. After the bytes: a write by a user
// without CAP_FSETID clears the set-id bits. The owner before the mode, since a change of owner
// clears them too. Where the owner cannot be kept (not root), the group may still be the user's.
int take_owner_and_mode(int fd, const planned_file& t) {
  if (t.file < 0) {
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, t.made_private ? 0600 : 0666 & ~mask) == 0 ? 0 : errno;
  }
  struct stat old;
  if (fstat(static_cast<int>(t.file), &old) != 0) return errno;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    int unused = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)unused;
  }
  return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

void sync_folder(int folder) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is durable only once the folder is; best effort
  ::close(fd);
}

enum class replaced { done, failed, cannot };  // cannot: the folder will not; write in place

// A temporary file in the kept folder (its name short, whatever the FILE's), given the old
// file's owner and mode, synced, renamed over the name in that folder, and the folder synced.
replaced replace_whole(planned_file& t, const uint8_t* data, size_t size, const save_hooks& hooks, fault& why) {
  int dir = static_cast<int>(t.folder);
  bool may_fall_back = t.file >= 0 && t.may_write_into;
  std::string tmp;
  int fd = new_temp(dir, tmp);
  if (fd < 0) {
    int e = errno;
    if (may_fall_back && (e == EACCES || e == EPERM)) return replaced::cannot;
    why = not_opened(refused(t.name, e));
    return replaced::failed;
  }
  temp_dir_fd = dir;
  std::snprintf(temp_name, sizeof temp_name, "%s", tmp.c_str());
  temp_exists = 1;
  add_last_word(last_word_slot::temp_file, remove_temp);
  if (hooks.temp_made) hooks.temp_made();
  int err = 0;
  write_all_at(fd, data, size, 0, err);
  if (!err && fsync(fd) != 0) err = errno;
  if (!err && !still_planned(t)) {
    // The bytes stay where they are, the runner's own (mode 0600), so that no other user may
    // rename the kept file or put a link in its place: nothing handed over, and a long read
    // not lost.
    temp_exists = 0;
    drop_last_word(last_word_slot::temp_file, remove_temp);
    ::close(fd);
    why = refused_because(t.name, "changed while the transfer ran; the bytes are kept in " + t.shown + tmp);
    return replaced::failed;
  }
  // The planned owner and mode only now, just before the rename.
  if (!err) err = take_owner_and_mode(fd, t);
  replaced result = replaced::done;
  if (!err && renameat(dir, tmp.c_str(), dir, t.leaf.c_str()) != 0) {
    err = errno;
    // A sticky folder lets no one but the owner rename over a file: written in place instead.
    if (may_fall_back && (err == EPERM || err == EACCES || err == EBUSY || err == EXDEV)) result = replaced::cannot;
  }
  if (err) {
    remove_temp();
    ::close(fd);
  } else {
    temp_exists = 0;
    sync_folder(dir);
    // The new file is the one kept from now on.
    struct stat now;
    if (fstat(fd, &now) == 0) {
      t.dev = static_cast<uint64_t>(now.st_dev);
      t.ino = static_cast<uint64_t>(now.st_ino);
    }
    if (t.file >= 0) ::close(static_cast<int>(t.file));
    t.file = fd;
    t.may_write_into = true;
  }
  drop_last_word(last_word_slot::temp_file, remove_temp);
  temp_dir_fd = -1;
  if (err && result != replaced::cannot) {
    why = refused(t.name, err);
    return replaced::failed;
  }
  return result;
}
}  // namespace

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

fault save_file(planned_file& t, const uint8_t* data, size_t size, const save_hooks& hooks) {
  if (t.way == save_way::stream) return write_stream(t, data, size, hooks);
  if (t.way == save_way::replace) {
    fault why;
    replaced how = replace_whole(t, data, size, hooks, why);
    if (how != replaced::cannot) return why;
  }
  return write_in_place(t, data, size);
}
