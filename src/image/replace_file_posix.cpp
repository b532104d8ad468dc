// replace_file on POSIX: mkstemp beside the file, write, fsync, close, rename, sync the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <string>

#include "image/replace_file.h"

namespace {
// The file a name stands for: a symbolic link is followed, so the file it points at is the one
// replaced, as writing through the name would.
std::string resolved(const char* name) {
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (realpath(name, real)) return real;
  }
  return name;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a newly created file gets, or the existing file's own.
mode_t mode_for(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
}  // namespace

fault can_replace(const char* name) {
  std::string target = resolved(name);
  // The effective ids decide, as they would for an open; root passes where an open would.
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return {};
  if (errno != ENOENT) return refused_fault(target, errno);
  if (faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  return refused_fault(target, errno);
}

replace_result replace_file(const char* name, const uint8_t* data, size_t size) {
  replace_result r;
  if (fault f = can_replace(name)) {
    r.why = f;
    return r;
  }
  std::string target = resolved(name);
  std::string tmp = target + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    r.why = refused_fault(target, errno);
    return r;
  }
  r.created = true;
  auto fail = [&](int err) {
    r.why = refused_fault(target, err);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return r;
  };
  if (fchmod(fd, mode_for(target)) != 0) return fail(errno);
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (w == 0) return fail(EIO);
    done += static_cast<size_t>(w);
  }
  if (fsync(fd) != 0) return fail(errno);
  int c = ::close(fd);
  fd = -1;
  if (c != 0) return fail(errno);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself is durable only once the folder is synced; best effort.
  int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return r;
}
