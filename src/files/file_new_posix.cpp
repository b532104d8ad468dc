// The FILE rules on POSIX for files that are only added: a private folder made and kept open,
// each new file created with O_EXCL in it, so that no name is ever followed or replaced.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/file_rules_posix.h"

namespace {
constexpr int most_suffix = 999;

// The folder names of `path` from the first one down: "a/b/c" gives "a/", "a/b/", "a/b/c/".
std::vector<std::string> prefixes(const std::string& path) {
  std::vector<std::string> out;
  for (size_t at = path[0] == '/' ? 1 : 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) out.push_back(path.substr(0, slash) + "/");
    at = slash + 1;
  }
  return out;
}

fault write_whole(int fd, const uint8_t* data, size_t size) {
  int err = 0;
  if (!write_all_at(fd, data, size, 0, err) || fsync(fd) != 0) return refused_fault("", err ? err : errno);
  return {};
}
}  // namespace

new_files_folder::~new_files_folder() {
  if (folder >= 0) ::close(static_cast<int>(folder));
}

fault open_new_files_folder(const std::string& path, new_files_folder& out, bool make) {
  out.path = path;
  if (path.empty()) return refused(path, ENOENT);
  const std::vector<std::string> on_the_way = prefixes(path);
  for (const std::string& p : on_the_way) {
    walked w;
    w.own_links_only = true;
    if (fault f = walk(p, w)) return with_cause(f, fault_cause::not_opened);
    // The folder itself, there already, is held to the stricter rule below.
    if (w.leaf.empty() && &p == &on_the_way.back()) continue;
    // Every folder on the way, there already or about to hold a new one, is the user's or
    // root's and closed to others (a sticky one lets no one rename another's): where another
    // user may write, the folders below could be swapped for their own.
    const struct stat& in = w.folder_st;
    bool trusted = in.st_uid == geteuid() || in.st_uid == 0;
    bool closed = !(in.st_mode & (S_IWGRP | S_IWOTH)) || (in.st_mode & S_ISVTX);
    if (!trusted || !closed)
      return not_opened(refused_because(path, "a folder on the way is another user's, or others may write in it; it "
                                              "would hold the EEPROM's bytes"));
    if (w.leaf.empty()) continue;  // there already
    if (!make) return not_opened(refused(path, ENOENT));
    if (mkdirat(w.folder, w.leaf.c_str(), 0700) != 0 && errno != EEXIST) return not_opened(refused(path, errno));
  }
  walked w;
  w.own_links_only = true;
  if (fault f = walk(path + "/", w)) return not_opened(f);
  if (!w.leaf.empty()) return not_opened(changed_since_looked(path));
  const struct stat& st = w.folder_st;
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
    return not_opened(refused_because(path, "another user's folder, or others may write in it; it would hold "
                                                          "the EEPROM's bytes"));
  out.folder = w.take_folder();
  return {};
}

std::vector<std::string> own_files_in(const new_files_folder& f, std::vector<std::string>& left_out) {
  std::vector<std::string> own;
  left_out.clear();
  int fd = openat(static_cast<int>(f.folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return own;
  }
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    bool plain = fstatat(static_cast<int>(f.folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                 st.st_uid == geteuid();
    (plain ? own : left_out).push_back(name);
  }
  closedir(d);
  return own;
}

fault add_new_file(const new_files_folder& f, const std::string& stem, const std::string& ext, const uint8_t* data,
                   size_t size, std::string& made) {
  const int dir = static_cast<int>(f.folder);
  for (int n = 1; n <= most_suffix; ++n) {
    std::string leaf = stem;
    if (n > 1) leaf.append(1, '-').append(std::to_string(n));
    leaf += ext;
    made = f.path + (f.path.back() == '/' ? "" : "/") + leaf;
    int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return refused(made, errno);
    struct stat mine;
    fault why = fstat(fd, &mine) != 0 ? refused(made, errno) : write_whole(fd, data, size);
    if (::close(fd) != 0 && !why) why = refused(made, errno);
    if (!why) {
      int d = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) {
        fsync(d);  // the new name is durable once the folder is; best effort
        ::close(d);
      }
      return {};
    }
    // What was begun is removed, only while the name still stands for it.
    struct stat now;
    if (fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, mine)) unlinkat(dir, leaf.c_str(), 0);
    why.name = made;
    return why;
  }
  return refused(f.path, EEXIST, "every name for this second is taken");
}
