// `tms370-cli lines` against a sysfs and /dev tree of the test's own: a USB adapter with its
// by-id name, an ACM board, a PC's port with a UART and one without, a terminal with no device.
#include "cli/lines.h"
#include "ports/kernel_console.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {
namespace fs = std::filesystem;

struct sysfs_tree : ::testing::Test {
  temp_dir dir;
  std::string sys = dir.file("sys"), dev = dir.file("dev");
  // The test's own /proc and lock folders, empty: what runs on the build machine is not seen.
  line_roots roots() const { return {sys, dev, dir.file("proc"), {dir.file("lock")}}; }
  void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
  }
  void link(const std::string& to, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    fs::create_directory_symlink(to, at);
  }
  void SetUp() override {
    std::string d = sys + "/devices";
    // A PC's port with a 16550A, and one the driver knows with no UART behind it.
    for (auto [tty, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
      std::string port = d + "/pnp0/00:0" + std::string(1, tty[4]) + "/tty/" + tty;
      put(port + "/type", std::string(type) + "\n");
      link("../..", port + "/device");
      link(sys + "/bus/pnp/drivers/serial", d + "/pnp0/00:0" + std::string(1, tty[4]) + "/driver");
      link(port, sys + "/class/tty/" + tty);
    }
    fs::create_directories(sys + "/bus/pnp/drivers/serial");
    // An FTDI adapter (ftdi_sio) and an Arduino (cdc_acm).
    std::string ftdi = d + "/pci0000:00/usb1/1-1";
    put(ftdi + "/idVendor", "0403\n");
    put(ftdi + "/idProduct", "6001\n");
    put(ftdi + "/manufacturer", "FTDI\n");
    put(ftdi + "/product", "FT232R USB UART\n");
    fs::create_directories(ftdi + "/1-1:1.0/ttyUSB0/tty/ttyUSB0");
    link("../..", ftdi + "/1-1:1.0/ttyUSB0/tty/ttyUSB0/device");
    fs::create_directories(sys + "/bus/usb-serial/drivers/ftdi_sio");
    link(sys + "/bus/usb-serial/drivers/ftdi_sio", ftdi + "/1-1:1.0/ttyUSB0/driver");
    link(ftdi + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", sys + "/class/tty/ttyUSB0");
    std::string acm = d + "/pci0000:00/usb2/2-1";
    put(acm + "/idVendor", "2341\n");
    put(acm + "/idProduct", "0043\n");
    put(acm + "/product", "Arduino Uno\n");
    fs::create_directories(acm + "/2-1:1.0/tty/ttyACM0");
    link("../..", acm + "/2-1:1.0/tty/ttyACM0/device");
    fs::create_directories(sys + "/bus/usb/drivers/cdc_acm");
    link(sys + "/bus/usb/drivers/cdc_acm", acm + "/2-1:1.0/driver");
    link(acm + "/2-1:1.0/tty/ttyACM0", sys + "/class/tty/ttyACM0");
    // A virtual terminal: no device behind it.
    fs::create_directories(d + "/virtual/tty/tty0");
    link(d + "/virtual/tty/tty0", sys + "/class/tty/tty0");
    // /dev: the nodes (plain files do here) and udev's stable name for the adapter.
    for (const char* n : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "tty0"}) put(dev + "/" + n, "");
    fs::create_directories(dev + "/serial/by-id");
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  }
};

TEST_F(sysfs_tree, lists_every_tty_with_a_device_and_a_uart_by_its_stable_name) {
  auto lines = serial_lines(roots());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "/dev/ttyACM0");
  EXPECT_EQ(lines[0].what, "Arduino Uno (USB 2341:0043), driver cdc_acm");
  EXPECT_EQ(lines[1].name, "/dev/ttyS0");
  EXPECT_EQ(lines[1].what, "16550A UART, driver serial");
  EXPECT_EQ(lines[2].name, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  EXPECT_EQ(lines[2].what, "FTDI FT232R USB UART (USB 0403:6001), driver ftdi_sio, /dev/ttyUSB0");
  for (const auto& l : lines) EXPECT_EQ(l.state, "") << l.name;
}

TEST_F(sysfs_tree, a_device_this_user_may_not_open_says_so_and_an_empty_tree_has_none) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dev + "/ttyS0").c_str(), 0660), 0);
  // The hint names the node's own group (uucp on Arch, dialout on Debian): here uucp's.
  const struct group* g = getgrnam("uucp");
  gid_t gid = g ? g->gr_gid : 10;
  ASSERT_EQ(chown((dev + "/ttyS0").c_str(), 0, gid), 0);
  std::string want = "sudo usermod -aG " + (g ? std::string(g->gr_name) : std::to_string(gid)) + " $USER";
  int st = as_unprivileged([&] {
    auto lines = serial_lines(roots());
    for (const auto& l : lines)
      if (l.name == "/dev/ttyS0") return l.state.find("no permission") == 0 && l.state.find(want) != std::string::npos ? 0 : 2;
    return 1;
  });
  EXPECT_EQ(st, 0);
  // A node only its owner may open (root's, 0600), and one whose group that may is root's
  // (0660): root is never the group to join.
  ASSERT_EQ(chown((dev + "/ttyS0").c_str(), 0, 0), 0);
  for (mode_t mode : {0600, 0660}) {
    ASSERT_EQ(chmod((dev + "/ttyS0").c_str(), mode), 0);
    std::string want_state = std::string("no permission: only its owner root") + (mode == 0660 ? " and the group root" : "") +
                             " may open it: a udev rule can give it a group of users (an adapter's own, or dialout; see "
                             "doc/ports.md)";
    st = as_unprivileged([&] {
      for (const auto& l : serial_lines(roots()))
        if (l.name == "/dev/ttyS0") return l.state == want_state && l.state.find("-aG root") == std::string::npos ? 0 : 2;
      return 1;
    });
    EXPECT_EQ(st, 0) << std::oct << mode;
  }
  EXPECT_TRUE(serial_lines({dir.file("nothing"), dir.file("nothing"), dir.file("nothing"), {}}).empty());
}

// A tree that is not the kernel's: attributes that are a link to a device, a FIFO with no writer
// (an open would wait for ever), /dev/zero, a loop of links. None is opened; the list comes.
TEST_F(sysfs_tree, attributes_that_are_no_regular_file_are_never_opened) {
  std::string port = sys + "/devices/pnp0/00:00/tty/ttyS0";
  fs::remove(port + "/type");
  ASSERT_EQ(mkfifo((port + "/type").c_str(), 0600), 0);
  std::string ftdi = sys + "/devices/pci0000:00/usb1/1-1";
  fs::remove(ftdi + "/product");
  fs::create_symlink("/dev/zero", ftdi + "/product");
  fs::remove(ftdi + "/manufacturer");
  fs::create_symlink("/dev/tty", ftdi + "/manufacturer");
  std::string acm = sys + "/devices/pci0000:00/usb2/2-1";
  fs::remove(acm + "/product");
  fs::create_symlink("loop-b", acm + "/product");
  fs::create_symlink("product", acm + "/loop-b");
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a hang ends the child, and the test fails
    auto lines = serial_lines(roots());
    // ttyS0's type is no file: no UART is known there, so the port is not listed.
    bool ok = lines.size() == 2 && lines[0].what == "(USB 2341:0043), driver cdc_acm" &&
              lines[1].what == "(USB 0403:6001), driver ftdi_sio, /dev/ttyUSB0";
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
}

// A line in use, as the test's own /proc and lock folder show it, whatever runs on this machine.
TEST_F(sysfs_tree, a_lock_file_or_a_process_holding_the_device_marks_it_in_use) {
  fs::create_directories(dir.file("lock"));
  write_file(dir.file("lock/LCK..ttyS0"), {});
  fs::create_directories(dir.file("proc/4242/fd"));
  fs::create_symlink("/dev/ttyACM0", dir.file("proc/4242/fd/3"));
  for (const auto& l : serial_lines(roots()))
    EXPECT_EQ(l.state, l.name.find("ttyUSB0") != std::string::npos || l.name.find("by-id") != std::string::npos ? "" : "in use")
        << l.name;
}
// The kernel's console as sysfs and /proc name it: marked in the list, found by its device number
// where it is a device (whatever name leads to it), else by its name.
TEST_F(sysfs_tree, the_kernels_console_is_marked_by_sysfs_or_proc_consoles) {
  put(sys + "/class/tty/console/active", "tty0 ttyS0\n");
  put(dir.file("proc/consoles"), "ttyUSB0              -W- (E  p a)  188:0\ntty0                 -WU (E  p  )    4:1\n");
  for (const auto& l : serial_lines(roots())) {
    bool console = l.name == "/dev/ttyS0" || l.name.find("by-id") != std::string::npos;
    EXPECT_EQ(l.state, console ? "the kernel's console" : "") << l.name;
  }
  const console_roots tree{sys, dir.file("proc")};
  put(dir.file("proc/consoles"), "null                 -W- (E  p a)    1:3\n");
  struct row {
    std::string device;
    bool console;
  } rows[] = {
      {"/dev/null", true},            // by its number
      {"/dev/zero", false},           // 1:5
      {dev + "/ttyS0", true},         // a plain file: by its name, from sysfs
      {dev + "/ttyACM0", false},
      {dir.file("missing/tty0"), true},
  };
  for (const row& r : rows) EXPECT_EQ(is_kernel_console(r.device, tree), r.console) << r.device;
  EXPECT_FALSE(is_kernel_console("/dev/ttyS0", {dir.file("nothing"), dir.file("nothing")}));
  // A device number is the whole last word of its row, or none.
  for (const auto& [number, console] : std::vector<std::pair<std::string, bool>>{
           {"1:5", true}, {"1:5junk", false}, {"1:5:", false}, {"1:", false}, {":5", false}, {"1:x5", false},
           // 2^32 + 5 would wrap to 5
           {"+1:5", false}, {"1:+5", false}, {"1:4294967301", false}}) {
    put(dir.file("proc/consoles"), "ttyX9                -W- (E  p a)    " + number + "\n");
    EXPECT_EQ(is_kernel_console("/dev/zero", tree), console) << number;
  }
  // No /proc/consoles: the console by sysfs alone, its number from its dev attribute, which
  // ends in a line end as the kernel writes it; a node of that number under another name is it.
  if (geteuid() == 0) {
    fs::remove(dir.file("proc/consoles"));
    put(sys + "/class/tty/console/active", "ttyS0\n");
    put(sys + "/class/tty/ttyS0/dev", "4:64\n");
    std::string other = dir.file("other-name");
    ASSERT_EQ(mknod(other.c_str(), S_IFCHR | 0600, makedev(4, 64)), 0);
    EXPECT_TRUE(is_kernel_console(other, tree)) << "4:64 under another name";
  }
}
}  // namespace
