// The kernel's consoles on Linux: the names in /sys/class/tty/console/active and the first
// field of each row of /proc/consoles (which also gives its major:minor). A device is matched by
// its device number where both are known (so /dev/serial/by-id/... finds its ttyUSB0), else by
// its name. Nothing is opened but these two files: stat() of the device raises no DTR.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "ports/kernel_console.h"

namespace {
struct console_name {
  std::string name;  // ttyS0
  bool has_dev = false;
  unsigned major = 0, minor = 0;
};

// "4:64", with nothing but blanks behind it: digits alone on each side, no sign, no overflow.
bool parse_dev(const std::string& text, unsigned& major, unsigned& minor) {
  std::string_view s(text);
  s = s.substr(0, s.find_last_not_of(" \t\n") + 1);  // npos + 1: nothing
  auto number = [](std::string_view d, unsigned& v) {
    auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    return !d.empty() && ec == std::errc{} && end == d.data() + d.size();
  };
  auto colon = s.find(':');
  return colon != std::string_view::npos && number(s.substr(0, colon), major) && number(s.substr(colon + 1), minor);
}

// At most a page of each file is read: both are a few short rows.
std::string head_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::vector<console_name> consoles(const console_roots& roots) {
  std::vector<console_name> out;
  std::istringstream active(head_of(roots.sys + "/class/tty/console/active"));
  for (std::string name; active >> name;) out.push_back({name});
  // "ttyS0                -W- (EC p a)    4:64"
  std::istringstream rows(head_of(roots.proc + "/consoles"));
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::string name, field, last;
    if (!(fields >> name)) continue;
    while (fields >> field) last = field;
    console_name c{name};
    c.has_dev = parse_dev(last, c.major, c.minor);
    out.push_back(c);
  }
  // A name from sysfs alone gets its number from sysfs.
  for (console_name& c : out) {
    if (c.has_dev || c.name.find('/') != std::string::npos || c.name.find("..") != std::string::npos) continue;
    c.has_dev = parse_dev(head_of(roots.sys + "/class/tty/" + c.name + "/dev"), c.major, c.minor);
  }
  return out;
}

std::string last_part(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool is_kernel_console(const std::string& device, const console_roots& roots) {
  struct stat st;
  bool is_device = ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  std::string name = last_part(device);
  for (const console_name& c : consoles(roots)) {
    if (is_device && c.has_dev) {
      if (major(st.st_rdev) == c.major && minor(st.st_rdev) == c.minor) return true;
    } else if (c.name == name) {
      return true;
    }
  }
  return false;
}
