// The walk of a FILE name to the folder that holds it, one component at a time through opened
// folders, with the rules of shared folders that the kernel would apply to a name it walked.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "files/file_rules_posix.h"

namespace {
// A folder is opened only to walk on from it or to work in it, never to be read: a folder this
// user may search but not list (mode 0711) walks as the kernel walks it.
#if defined(O_PATH)
constexpr int folder_open = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int folder_open = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_open = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int most_links = 40;  // as the kernel's walk: more is a loop (ELOOP)

void split_into(const std::string& text, std::deque<std::string>& parts) {
  std::deque<std::string> mine;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    if (j > i) mine.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

// The folder of the program's own descriptors (/proc/self/fd, /dev/fd), whose entries are the
// descriptors themselves, not links to be read.
bool own_descriptor_folder(const struct stat& folder) {
  for (const char* p : {"/proc/self/fd", "/proc/thread-self/fd", "/dev/fd"}) {
    struct stat s;
    if (stat(p, &s) == 0 && same_file(s, folder)) return true;
  }
  return false;
}

int parse_descriptor(const std::string& s) {
  if (s.empty() || s.size() > 6) return -1;
  int fd = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// /proc's links other than "self" and "thread-self" in /proc itself stand for an open file or
// folder of some process (fd/N, cwd, exe, root), not for the name they read as: the kernel
// follows the object, and a walk by their text would reach another file. Found by /proc's
// device, so that a system without /proc has none.
bool magic_link(const struct stat& folder, const std::string& part) {
  struct stat proc;
  if (stat("/proc", &proc) != 0 || proc.st_dev != folder.st_dev) return false;
  return !(same_file(proc, folder) && (part == "self" || part == "thread-self"));
}

bool is_shared(const struct stat& folder) { return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH); }
}  // namespace

walked::~walked() {
  if (folder >= 0) ::close(folder);
}

int walked::take_folder() {
  int fd = folder;
  folder = -1;
  return fd;
}

bool walked::shared() const { return is_shared(folder_st); }

bool walked::of_another(const struct stat& s) const { return s.st_uid != geteuid() && s.st_uid != folder_st.st_uid; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

fault refused(const std::string& name, int err, std::string hint) { return refused_fault(name, err, std::move(hint)); }

int descriptor_named(const std::string& p) {
  if (p == "/dev/stdin") return 0;
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (p.compare(0, n, prefix) == 0) return parse_descriptor(p.substr(n));
  }
  return -1;
}

fault changed_since_looked(const std::string& name) { return refused_because(name, "changed while it was looked at; try again"); }

fault walk(const std::string& name, walked& w) {
  if (name.empty()) return refused("''", ENOENT);
  if ((w.descriptor = descriptor_named(name)) >= 0) return {};
  std::deque<std::string> parts;
  split_into(name, parts);
  w.dir_only = name.back() == '/';
  w.shown.assign(name[0] == '/' ? 1 : 0, '/');
  w.folder = ::open(name[0] == '/' ? "/" : ".", folder_open);
  if (w.folder < 0) return refused(name, errno);
  int links = 0;
  while (!parts.empty()) {
    std::string part = parts.front();
    parts.pop_front();
    bool last = parts.empty();
    if (part == ".") continue;
    struct stat st;
    if (part != ".." && fstatat(w.folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {
        w.leaf = part;
        break;
      }
      return refused(name, errno);
    }
    if (part != ".." && S_ISLNK(st.st_mode)) {
      if (fstat(w.folder, &w.folder_st) != 0) return refused(name, errno);
      if (own_descriptor_folder(w.folder_st) && (w.descriptor = parse_descriptor(part)) >= 0) return {};
      if (magic_link(w.folder_st, part))
        return refused_because(name, "a link of /proc that stands for an open file of a process, not a name; give the "
                                     "file's own name");
      if (++links > most_links) return refused(name, ELOOP);
      if (w.shared() && w.of_another(st))
        return refused_because(name, "a link of another user in a shared folder; not followed");
      if (w.own_links_only && st.st_uid != geteuid() && st.st_uid != 0)
        return refused_because(name, "a link of another user on the way; not followed to a private folder");
      char text[PATH_MAX + 1];
      ssize_t n = readlinkat(w.folder, part.c_str(), text, sizeof text);
      if (n < 0) return refused(name, errno);
      if (n == 0) return refused(name, ENOENT);
      if (static_cast<size_t>(n) >= sizeof text) return refused(name, ENAMETOOLONG);
      std::string to(text, static_cast<size_t>(n));
      if ((w.descriptor = descriptor_named(to)) >= 0) return {};
      // A trailing slash, on the name or on the link's text, means a folder, as to the kernel.
      if (last) w.dir_only = w.dir_only || to.back() == '/';
      if (to[0] == '/') {
        int root = ::open("/", folder_open);
        if (root < 0) return refused(name, errno);
        ::close(w.folder);
        w.folder = root;
        w.shown.assign(1, '/');
      }
      split_into(to, parts);
      continue;
    }
    if (last && part != ".." && !w.dir_only) {
      w.leaf = part;
      w.exists = true;
      w.st = st;
      break;
    }
    if (part != ".." && !S_ISDIR(st.st_mode)) return refused(name, ENOTDIR);
    int next = openat(w.folder, part.c_str(), folder_open | O_NOFOLLOW);
    if (next < 0 && errno == ELOOP) return changed_since_looked(name);  // a link swapped in
    if (next < 0) return refused(name, errno);
    ::close(w.folder);
    w.folder = next;
    w.shown += part + "/";
  }
  if (fstat(w.folder, &w.folder_st) != 0) return refused(name, errno);
  return {};
}
