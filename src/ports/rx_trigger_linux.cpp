// rx_trigger on Linux: the tty's rx_trig_bytes attribute in sysfs, found through the device
// number, so that a device named by a symbolic link (/dev/serial/by-id/...) is found as well.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ways_out/last_words.h"
#include "ports/rx_trigger.h"

namespace {
// Kept in plain storage, so that putting the value back is safe inside a signal handler.
char attr_path[4096];
char old_value[16];
size_t old_size = 0;
volatile sig_atomic_t held = 0;

void put_back() {
  if (!held) return;
  held = 0;
  int fd = ::open(attr_path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t w = ::write(fd, old_value, old_size);
  (void)w;  // nothing better to do on the way out
  ::close(fd);
}
}  // namespace

void rx_trigger_take(int dev, const char* sysfs) {
  if (held) return;
  struct stat st;
  if (fstat(dev, &st) != 0 || !S_ISCHR(st.st_mode)) return;
  int len = std::snprintf(attr_path, sizeof attr_path, "%s/dev/char/%u:%u/rx_trig_bytes", sysfs, major(st.st_rdev),
                          minor(st.st_rdev));
  if (len < 0 || static_cast<size_t>(len) >= sizeof attr_path) return;
  // No attribute (not an 8250 with a FIFO), or not ours to change: the line works as it is,
  // only slower; doc/ports.md says how to set it by hand.
  int fd = ::open(attr_path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = ::read(fd, old_value, sizeof old_value - 1);
  while (n > 0 && (old_value[n - 1] == '\n' || old_value[n - 1] == ' ')) --n;
  if (n <= 0 || (n == 1 && old_value[0] == '1')) {
    ::close(fd);
    return;
  }
  old_size = static_cast<size_t>(n);
  if (::pwrite(fd, "1", 1, 0) == 1) {
    held = 1;
    add_last_word(last_word_slot::rx_trigger, put_back);
  }
  ::close(fd);
}

void rx_trigger_restore() {
  put_back();
  drop_last_word(last_word_slot::rx_trigger, put_back);
}
