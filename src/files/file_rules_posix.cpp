// The FILE rules on POSIX, the plan: a name is walked once to the folder that holds it, and what
// stands there decides the way. A regular file is replaced in one step, or written in place
// where it cannot be; a device or FIFO is written into; a name of one of the program's own
// descriptors is written through that descriptor. What the plan opened is all a save works on.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/own_terminal.h"
#include "files/file_rules_posix.h"

namespace {
constexpr int most_kept_out = 4;
dev_t kept_out[most_kept_out];
int kept_out_count = 0;

constexpr int tries_of_a_plan = 3;  // a name that changes under every look is refused

fault plan_descriptor(const std::string& name, int n, int mode_wanted, planned_file& t) {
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

// What a walk found, before anything is opened: a folder, a socket, or what a shared folder
// forbids.
fault look_at(const std::string& name, const walked& w) {
  if (w.leaf.empty() || w.dir_only) return refused(name, EISDIR);
  if (!w.exists) return {};
  if (fault f = kind_refused(name, w.st)) return f;
  return shared_folder_rule(name, w);
}

// Opens what the walk found at its end with `flags`, and makes sure it is what was looked at.
// `again`: it changed in between (a link swapped in, the file gone), so the walk is worth
// another try.
int open_found(const std::string& name, const walked& w, int flags, fault& why, bool& again) {
  int fd = openat(w.folder, w.leaf.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    again = e == ELOOP || (w.exists && e == ENOENT) || (!w.exists && e == EEXIST);
    if (again) why = changed_since_looked(name);
    else if (e == ENXIO && w.exists && S_ISFIFO(w.st.st_mode)) why = refused(name, e, "a FIFO with no reader; start its reader first");
    else why = refused(name, e);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = refused(name, errno);
  } else if (w.exists && !same_file(st, w.st)) {
    why = changed_since_looked(name);
    again = true;
  } else {
    why = not_a_file(name, fd, st);  // what it is was looked at already; which device, only now
  }
  if (why) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool folder_takes_new_files(int folder) { return faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0; }

fault plan_walked(const std::string& name, walked& w, planned_file& t, bool& again) {
  if (w.descriptor >= 0) return plan_descriptor(name, w.descriptor, O_WRONLY, t);
  if (fault f = look_at(name, w)) return f;
  if (!w.exists) {
    // Nothing there yet: its folder must let this user create it.
    if (!folder_takes_new_files(w.folder)) return refused(name, errno);
    t.way = save_way::replace;
    t.leaf = w.leaf;
    t.shown = w.shown;
    t.folder = w.take_folder();
    return {};
  }
  bool anothers = S_ISREG(w.st.st_mode) && w.shared() && w.of_another(w.st);
  // Only the owner of the file or of the folder, or root, may rename over a file in a sticky
  // folder; this one could then be neither replaced nor, being another user's, written into.
  if (anothers && geteuid() != 0) return refused_because(name, "a file of another user in a shared folder");
  fault why;
  int fd = open_found(name, w, O_WRONLY | O_NONBLOCK, why, again);
  if (fd < 0) return why;
  if (!S_ISREG(w.st.st_mode)) {
    t.way = save_way::stream;
    t.handle = fd;
    return {};
  }
  t.file = fd;
  t.dev = static_cast<uint64_t>(w.st.st_dev);
  t.ino = static_cast<uint64_t>(w.st.st_ino);
  t.may_write_into = !anothers;
  bool sticky_refuses = (w.folder_st.st_mode & S_ISVTX) && geteuid() != 0 && w.st.st_uid != geteuid() &&
                        w.folder_st.st_uid != geteuid();
  t.way = save_way::replace;
  // Every other hard link keeps seeing the same bytes; a folder that refuses the new name keeps
  // the old one.
  if (w.st.st_nlink > 1 || sticky_refuses || !folder_takes_new_files(w.folder)) t.way = save_way::in_place;
  t.leaf = w.leaf;
  t.shown = w.shown;
  t.folder = w.take_folder();
  return {};
}
}  // namespace

fault not_a_file(const std::string& name, int fd, const struct stat& st) {
  if (S_ISCHR(st.st_mode) && own_terminal(fd)) return wrong_kind_fault(name, "the terminal this program runs in, not a file");
  if (S_ISCHR(st.st_mode))
    for (int i = 0; i < kept_out_count; ++i)
      if (st.st_rdev == kept_out[i]) return wrong_kind_fault(name, "the line to the target, not a file");
  return {};
}

fault kind_refused(const std::string& name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return refused(name, EISDIR);
  if (S_ISSOCK(st.st_mode)) return wrong_kind_fault(name, "a socket, not a file");
  return {};
}

// The kernel's protected_regular and protected_fifos, for devices too, whatever the sysctls
// say; and a file with other hard links is written into nowhere in a shared folder, since any
// user may have linked it there from wherever it lives.
fault shared_folder_rule(const std::string& name, const walked& w) {
  if (!w.exists || !w.shared()) return {};
  const struct stat& s = w.st;
  bool anothers = w.of_another(s);
  if (S_ISREG(s.st_mode) && s.st_nlink > 1)
    return refused_because(name, anothers ? "a file of another user with other links in a shared folder"
                                          : "a file with other links in a shared folder");
  if (anothers && S_ISFIFO(s.st_mode)) return refused_because(name, "a FIFO of another user in a shared folder");
  if (anothers && (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)))
    return refused_because(name, "a device of another user in a shared folder");
  return {};
}

planned_file::~planned_file() {
  if (handle >= 0 && !own) ::close(static_cast<int>(handle));
  if (file >= 0) ::close(static_cast<int>(file));
  if (folder >= 0) ::close(static_cast<int>(folder));
}

void keep_out_of_files(const std::string& device) {
  struct stat st;
  if (kept_out_count < most_kept_out && stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    kept_out[kept_out_count++] = st.st_rdev;
}

fault plan_save(const std::string& name, planned_file& t) {
  t.name = name;
  for (int tries = 1;; ++tries) {
    walked w;
    if (fault f = walk(name, w)) return f;
    bool again = false;
    fault f = plan_walked(name, w, t, again);
    if (!again || tries == tries_of_a_plan) return f;
  }
}

fault look_append(const std::string& name) {
  walked w;
  if (fault f = walk(name, w)) return f;
  if (w.descriptor >= 0) return {};
  if (fault f = look_at(name, w)) return f;
  if (w.exists && S_ISREG(w.st.st_mode) && w.shared() && w.of_another(w.st))
    return refused_because(name, "a file of another user in a shared folder");
  return {};
}

fault open_append(const std::string& name, int& fd_out) {
  for (int tries = 1;; ++tries) {
    walked w;
    if (fault f = walk(name, w)) return f;
    if (w.descriptor >= 0) {
      planned_file t;
      if (fault f = plan_descriptor(name, w.descriptor, O_WRONLY, t)) return f;
      int d = fcntl(w.descriptor, F_DUPFD_CLOEXEC, 3);
      if (d < 0) return refused(name, errno);
      fd_out = d;
      return {};
    }
    if (fault f = look_at(name, w)) return f;
    // Appending writes into the file, which another user's in a shared folder never is.
    if (w.exists && S_ISREG(w.st.st_mode) && w.shared() && w.of_another(w.st))
      return refused_because(name, "a file of another user in a shared folder");
    bool again = false;
    fault why;
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | (w.exists ? 0 : O_CREAT | O_EXCL);
    int fd = open_found(name, w, flags, why, again);
    if (fd < 0) {
      if (again && tries < tries_of_a_plan) continue;
      return why;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    fd_out = fd;
    return {};
  }
}

fault open_folder(const std::string& folder, int& fd) {
  fd = -1;
  walked w;
  if (fault f = walk(folder.empty() || folder.back() != '/' ? folder + "/" : folder, w)) {
    f.name = folder;  // as given, not as walked
    return f;
  }
  if (w.descriptor >= 0) return refused(folder, ENOTDIR);
  if (!w.leaf.empty()) return refused(folder, ENOENT);
  fd = w.take_folder();
  return {};
}

bool names_open_file(const std::string& name, int fd) {
  struct stat open_one;
  if (fstat(fd, &open_one) != 0) return false;
  walked w;
  if (walk(name, w)) return false;
  struct stat st;
  if (w.descriptor >= 0) return fstat(w.descriptor, &st) == 0 && same_file(st, open_one);
  return w.exists && same_file(w.st, open_one);
}

bool same_place(const std::string& a, const std::string& b) {
  walked wa, wb;
  if (walk(a, wa) || walk(b, wb) || wa.descriptor >= 0 || wb.descriptor >= 0) return false;
  if (wa.exists && wb.exists) return same_file(wa.st, wb.st);
  return !wa.exists && !wb.exists && same_file(wa.folder_st, wb.folder_st) && wa.leaf == wb.leaf;
}
