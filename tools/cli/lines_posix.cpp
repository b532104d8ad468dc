// serial_lines on Linux's sysfs (elsewhere the tree is simply not there): every tty with a
// device behind it, a PC's own ports only where their type says a UART is there, the stable
// /dev/serial/by-id names where udev made them.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "cli/lines.h"
#include "ports/kernel_console.h"
#include "ports/tty_posix.h"

namespace {
// The first line of a sysfs attribute, which is a regular file: anything else at its name (a
// link to a device, a FIFO, in a tree that is not the kernel's) is not opened at all, since an
// open alone raises a UART's DTR, and a FIFO's waits for a writer. At most 4 KiB are read.
std::string first_line(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat now;
  char buf[4096];
  ssize_t n = fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_ino == st.st_ino ? ::read(fd, buf, sizeof buf) : -1;
  ::close(fd);
  if (n <= 0) return "";
  std::string s(buf, static_cast<size_t>(n));
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

std::string base(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The 8250 driver's port types (include/uapi/linux/serial_core.h); 0 is no UART at all.
std::string uart_name(int type) {
  static const std::map<int, std::string> names = {
      {1, "8250"},     {2, "16450"},       {3, "16550"},   {4, "16550A"},    {5, "Cirrus"},  {6, "ST16650"},
      {7, "ST16650V2"}, {8, "16750"},      {9, "Startech"}, {10, "16C950/954"}, {11, "ST16654"}, {12, "XR16850"},
      {13, "RSA"},     {14, "NS16550A"},  {15, "XScale"},  {16, "RM9000"},   {17, "OCTEON"}, {18, "AR7"},
  };
  auto it = names.find(type);
  return it == names.end() ? "type " + std::to_string(type) : it->second;
}

// The USB device a tty hangs off: the nearest folder above it that has idVendor.
std::string usb_words(const std::string& device) {
  for (std::string d = device; d.size() > 1; d = d.substr(0, d.rfind('/'))) {
    std::string vendor = first_line(d + "/idVendor");
    if (vendor.empty()) continue;
    std::string words = first_line(d + "/manufacturer");
    std::string product = first_line(d + "/product");
    if (!product.empty()) words += (words.empty() ? "" : " ") + product;
    return words + (words.empty() ? "" : " ") + "(USB " + vendor + ":" + first_line(d + "/idProduct") + ")";
  }
  return "";
}

// The kernel driver behind a tty: the nearest driver above its device that is not the serial
// core's own port or controller (Linux 6.x puts those between).
std::string driver_of(const std::string& device) {
  for (std::string d = device; d.size() > 1; d = d.substr(0, d.rfind('/'))) {
    std::string drv = real(d + "/driver");
    if (!drv.empty() && drv.find("/bus/serial-base/") == std::string::npos) return base(drv);
  }
  return "";
}

// The devices this user's processes hold open, read once from /proc (what others hold cannot
// be seen without privileges, and is not claimed).
std::set<std::string> held_devices(const std::string& proc) {
  std::set<std::string> held;
  std::string self = std::to_string(getpid());
  for (const std::string& pid : entries(proc)) {
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::string fds = proc + "/" + pid + "/fd";
    for (const std::string& fd : entries(fds)) {
      char to[PATH_MAX];
      ssize_t n = readlink((fds + "/" + fd).c_str(), to, sizeof to - 1);
      if (n > 0 && std::strncmp(to, "/dev/tty", 8) == 0) held.insert(std::string(to, static_cast<size_t>(n)));
    }
  }
  return held;
}

// What a user who may not open a device node can do: the same advice a refused open gives.
std::string no_permission(const std::string& node) {
  std::string advice = permission_advice(node);
  return advice.empty() ? "no permission" : "no permission: " + advice;
}

// In use, where that can be seen without an open: a lock file, or a process of this user's
// holding it open.
bool in_use(const std::string& tty, const std::string& dev, const std::set<std::string>& held,
            const std::vector<std::string>& locks) {
  for (const std::string& lock_dir : locks)
    if (access((lock_dir + "/LCK.." + tty).c_str(), F_OK) == 0) return true;
  return held.count(dev) > 0;
}
}  // namespace

std::vector<line_entry> serial_lines(const line_roots& roots) {
  const std::string &sys_root = roots.sys, &dev_root = roots.dev;
  // The stable names udev made, by the tty each leads to.
  std::map<std::string, std::string> by_id;
  std::string ids = dev_root + "/serial/by-id";
  for (const std::string& name : entries(ids)) {
    std::string to = base(real(ids + "/" + name));
    if (!to.empty() && !by_id.count(to)) by_id[to] = "/dev/serial/by-id/" + name;
  }
  std::vector<line_entry> lines;
  const std::set<std::string> held = held_devices(roots.proc);
  std::string ttys = sys_root + "/class/tty";
  for (const std::string& tty : entries(ttys)) {
    std::string dir = ttys + "/" + tty;
    std::string device = real(dir + "/device");
    if (device.empty()) continue;  // a virtual terminal, a pseudo-terminal: no device behind it
    std::string driver = driver_of(device);
    std::string what;
    if (tty.rfind("ttyS", 0) == 0) {
      std::string type = first_line(dir + "/type");
      if (type.empty() || type == "0") continue;  // a port the driver knows, with no UART there
      what = uart_name(std::atoi(type.c_str())) + " UART";
    } else {
      what = usb_words(device);
    }
    if (!driver.empty()) what += (what.empty() ? "" : ", ") + std::string("driver ") + driver;
    std::string dev = "/dev/" + tty;
    line_entry e;
    e.name = by_id.count(tty) ? by_id[tty] : dev;
    e.what = what + (e.name != dev ? (what.empty() ? "" : ", ") + dev : "");
    std::string node = dev_root + "/" + tty;
    if (access(node.c_str(), F_OK) == 0 && access(node.c_str(), R_OK | W_OK) != 0)
      e.state = no_permission(node);
    else if (in_use(tty, dev, held, roots.locks))
      e.state = "in use";
    // Frames sent there reach the console's readers, never a board.
    if (is_kernel_console(node, {sys_root, roots.proc}))
      e.state = "the kernel's console" + (e.state.empty() ? "" : "; " + e.state);
    lines.push_back(e);
  }
  return lines;
}
