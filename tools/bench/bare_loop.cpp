// tms370-bare-loop: the least a host can do for an EEPROM read, to hold tms370 against: the
// read frames for 0x1E00..0x1FFF (with "all", up to 0xFFFF), each byte written and its answer
// read back with blocking calls, on a serial device set as well as its driver allows (receive
// trigger 1, low latency). Prints the seconds it took. Usage: tms370-bare-loop DEVICE [all]
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/target_memory.h"

namespace {
void put(const std::string& path, const char* value) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  ssize_t w = ::write(fd, value, std::strlen(value));
  (void)w;
  ::close(fd);
}

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  bool all = argc == 3 && std::strcmp(argv[2], "all") == 0;
  if (argc != 2 && !all) {
    std::fprintf(stderr, "usage: tms370-bare-loop DEVICE [all]\n");
    return 2;
  }
  std::string dev = argv[1];
  // The driver's attributes are named after the device itself, not after a link to it.
  char real[PATH_MAX];
  std::string target = realpath(dev.c_str(), real) ? real : dev;
  std::string name = target.substr(target.rfind('/') + 1);
  // The driver at its best: the FIFO hands over each byte, an adapter sends it at once.
  put("/sys/class/tty/" + name + "/rx_trig_bytes", "1");
  put("/sys/bus/usb-serial/devices/" + name + "/latency_timer", "1");
  int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(dev.c_str());
    return 1;
  }
  struct serial_struct ss {};
  if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
  }
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  double t0 = now();
  const unsigned last = all ? memory_end : eeprom_end;
  for (unsigned a = image_start; a <= last; ++a) {
    const unsigned char frame[4] = {static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a), read_data, cmd_read};
    for (unsigned char b : frame) {
      unsigned char answer;
      if (::write(fd, &b, 1) != 1 || ::read(fd, &answer, 1) != 1) {
        std::perror(dev.c_str());
        return 1;
      }
    }
  }
  std::printf("%.4f\n", now() - t0);
  return 0;
}
