// The FILE rules against every kind of path a shell allows: regular files (replaced, or written
// in place where the folder or other links forbid the replace), devices, FIFOs, pipes, the
// program's own descriptors, links, directories, sockets, empty and long names, a size limit,
// and the temporary file on a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <atomic>
#include <thread>

#include "ways_out/ways_out.h"
#include "files/file_rules.h"
#include "passes/image_fixture.h"
#include "support/posix_setups.h"
#include "support/unprivileged.h"

namespace {
using bytes = std::vector<unsigned char>;

struct file_rules : ::testing::Test {
  temp_dir dir;
  // Plans and saves `data` into `name`: the plan's fault, else the save's.
  fault save(const std::string& name, const bytes& data, save_way* way = nullptr) {
    planned_file t;
    if (fault f = plan_save(name, t)) return f;
    if (way) *way = t.way;
    return save_file(t, data.data(), data.size());
  }
  std::string folder_names() {
    std::string s;
    for (const auto& n : folder(dir.path())) s += n + " ";
    return s;
  }
};

TEST_F(file_rules, a_regular_file_is_replaced_keeping_its_mode_and_the_link_to_it) {
  std::filesystem::create_directory(dir.file("keep"));
  write_file(dir.file("keep/real.bin"), pattern(57856, 1));
  ASSERT_EQ(chmod(dir.file("keep/real.bin").c_str(), 0640), 0);
  ASSERT_EQ(symlink("keep/real.bin", dir.file("link.bin").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(dir.file("keep/real.bin").c_str(), &before), 0);
  save_way way{};
  ASSERT_FALSE(save("link.bin", pattern(512, 2), &way));
  EXPECT_EQ(way, save_way::replace);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(read_file(dir.file("keep/real.bin")), pattern(512, 2));
  struct stat after;
  ASSERT_EQ(stat(dir.file("keep/real.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced in one step, not rewritten";
  EXPECT_EQ(folder(dir.file("keep")), std::vector<std::string>{"real.bin"});
}

TEST_F(file_rules, a_dangling_link_gets_its_file_and_stays_a_link) {
  ASSERT_EQ(symlink("made.bin", dir.file("link.bin").c_str()), 0);
  ASSERT_FALSE(save("link.bin", pattern(512, 3)));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(read_file(dir.file("made.bin")), pattern(512, 3));
}

// A folder on the way renamed during the transfer and another put in its place: the name as
// given now leads elsewhere, so the save is refused, the bytes kept in the folder planned.
TEST_F(file_rules, a_folder_on_the_way_swapped_during_the_save_is_refused_with_the_bytes_kept) {
  std::filesystem::create_directory(dir.file("sub"));
  write_file(dir.file("sub/f.bin"), {1});
  planned_file t;
  ASSERT_FALSE(plan_save("sub/f.bin", t));
  save_hooks hooks;
  hooks.temp_made = [&] {
    std::filesystem::rename(dir.file("sub"), dir.file("old"));
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("sub/f.bin"), {2});
  };
  auto image = pattern(512, 4);
  fault f = save_file(t, image.data(), image.size(), hooks);
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("sub/f.bin: changed while the transfer ran; the bytes are kept in sub/.tms370-"), std::string::npos)
      << f.message();
  EXPECT_EQ(read_file(dir.file("sub/f.bin")), (bytes{2}));
  EXPECT_EQ(read_file(dir.file("old/f.bin")), (bytes{1}));
  std::string kept = f.message().substr(f.message().rfind('/') + 1);
  EXPECT_EQ(read_file(dir.file("old/" + kept)), image);
}

// As many links as the kernel follows (40), and not one more.
TEST_F(file_rules, a_chain_of_links_is_followed_as_far_as_the_kernel_follows_it) {
  write_file(dir.file("end.bin"), {1});
  std::string to = "end.bin";
  for (int k = 1; k <= 41; ++k) {
    std::string at = std::to_string(k);
    at.insert(at.begin(), 'l');
    ASSERT_EQ(symlink(to.c_str(), dir.file(at).c_str()), 0);
    to = at;
  }
  EXPECT_FALSE(save("l40", pattern(512, 5))) << "40 links";
  EXPECT_EQ(read_file(dir.file("end.bin")), pattern(512, 5));
  fault f = save("l41", pattern(512, 6));
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("Too many levels of symbolic links"), std::string::npos) << f.message();
  EXPECT_EQ(read_file(dir.file("end.bin")), pattern(512, 5));
}

// A file swapped for another between the walk's look and the open is never planned as the one
// looked at: the plan's file is the file it recorded, or the plan is refused.
TEST_F(file_rules, a_file_swapped_between_the_look_and_the_open_is_never_taken_for_the_one_looked_at) {
  std::string x = dir.file("x"), y = dir.file("y"), tmp = dir.file("t");
  write_file(x, {1});
  write_file(y, {2});
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      std::rename(x.c_str(), tmp.c_str());
      std::rename(y.c_str(), x.c_str());
      std::rename(tmp.c_str(), y.c_str());
    }
  });
  int planned = 0, mismatched = 0;
  for (int k = 0; k < 20000; ++k) {
    planned_file t;
    if (plan_save(x, t) || t.file < 0) continue;
    ++planned;
    struct stat st;
    if (fstat(static_cast<int>(t.file), &st) == 0 && static_cast<uint64_t>(st.st_ino) != t.ino) ++mismatched;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(planned, 0);
  EXPECT_EQ(mismatched, 0) << "plans whose file is not the one they looked at";
}

TEST_F(file_rules, a_name_as_long_as_the_system_allows_is_no_failure) {
  std::string name(NAME_MAX, 'n');
  ASSERT_FALSE(save(name, pattern(512, 4)));
  EXPECT_EQ(read_file(dir.file(name)), pattern(512, 4));
  EXPECT_EQ(folder(dir.path()), std::vector<std::string>{name});
  fault f = save(name + "n", pattern(512, 4));
  ASSERT_TRUE(f);
  EXPECT_EQ(f.err, ENAMETOOLONG);
}

// A relative name far longer than PATH_MAX: every folder on the way is opened from the last.
TEST_F(file_rules, a_file_5000_characters_deep_is_saved_and_loaded) {
  std::string name;
  for (; name.size() < 5000; name += "folder-of-the-deep-path/") {
    ASSERT_EQ(mkdir("folder-of-the-deep-path", 0755), 0);
    ASSERT_EQ(chdir("folder-of-the-deep-path"), 0);
  }
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  name += "img.bin";
  ASSERT_GT(name.size(), size_t{PATH_MAX});
  ASSERT_FALSE(save(name, pattern(512, 4)));
  bytes out;
  uint64_t length = 0;
  ASSERT_FALSE(load_file(name, 512, false, out, length));
  EXPECT_EQ(out, pattern(512, 4));
  int log = -1;
  ASSERT_FALSE(open_append(name, log));
  ::close(log);
}

// tms370-target saves its memory file again on every write: each save lands, and a replace
// leaves the new file as the one kept.
TEST_F(file_rules, a_planned_file_saved_again_and_again_lands_every_time) {
  write_file(dir.file("mem.bin"), pattern(100, 1));
  planned_file t;
  ASSERT_FALSE(plan_save("mem.bin", t));
  for (uint8_t seed : {2, 3, 4}) {
    ASSERT_FALSE(save_file(t, pattern(512, seed).data(), 512)) << int(seed);
    EXPECT_EQ(read_file(dir.file("mem.bin")), pattern(512, seed));
    bytes out;
    uint64_t length = 0;
    ASSERT_FALSE(load_planned(t, 65536, out, length));
    EXPECT_EQ(out, pattern(512, seed));
  }
  EXPECT_EQ(folder_names(), "mem.bin ");
}

TEST_F(file_rules, a_file_with_other_hard_links_is_written_in_place_and_every_link_sees_it) {
  write_file(dir.file("a.bin"), pattern(57856, 5));
  ASSERT_EQ(link(dir.file("a.bin").c_str(), dir.file("b.bin").c_str()), 0);
  save_way way{};
  ASSERT_FALSE(save("a.bin", pattern(512, 6), &way));
  EXPECT_EQ(way, save_way::in_place);
  EXPECT_EQ(read_file(dir.file("b.bin")), pattern(512, 6));
  EXPECT_EQ(folder_names(), "a.bin b.bin ");
}

// As a user who is not root, where a replace cannot be made: a folder that may not be written,
// and a sticky folder whose file belongs to someone else. A plain write would save; so does this.
TEST_F(file_rules, where_the_folder_refuses_the_replace_a_writable_file_is_written_in_place) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  std::string locked = dir.file("locked"), sticky = dir.file("sticky");
  std::filesystem::create_directory(locked);
  std::filesystem::create_directory(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  for (const std::string& folder_path : {locked, sticky}) {
    std::string file = folder_path + "/img.bin";
    write_file(file, pattern(100, 7));
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    if (geteuid() == 0 && folder_path == locked) {
      ASSERT_EQ(chown(locked.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
      ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    }
    int st = as_unprivileged([&] {
      planned_file t;
      if (plan_save(file, t)) return 10;
      fault r = save_file(t, pattern(512, 8).data(), 512);
      return r ? 11 : 0;
    });
    EXPECT_EQ(st, 0) << folder_path;
    EXPECT_EQ(read_file(file), pattern(512, 8)) << folder_path;
    EXPECT_EQ(folder(folder_path), std::vector<std::string>{"img.bin"}) << "a temporary file was left";
  }
}

TEST_F(file_rules, root_replacing_a_users_file_keeps_its_owner_and_mode) {
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  write_file(dir.file("u.bin"), pattern(512, 1));
  ASSERT_EQ(chown(dir.file("u.bin").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod(dir.file("u.bin").c_str(), 04750), 0);
  ASSERT_FALSE(save("u.bin", pattern(512, 2)));
  struct stat st;
  ASSERT_EQ(stat(dir.file("u.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, unprivileged_uid());
  EXPECT_EQ(st.st_gid, unprivileged_gid());
  EXPECT_EQ(st.st_mode & 07777, 04750u) << "the mode is set again after the owner";
}

TEST_F(file_rules, a_device_is_written_into_and_stays_a_device) {
  if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  ASSERT_EQ(symlink("null", dir.file("to-null").c_str()), 0);
  for (const char* name : {"null", "to-null"}) {
    save_way way{};
    ASSERT_FALSE(save(name, pattern(512), &way)) << name;
    EXPECT_EQ(way, save_way::stream);
    struct stat st;
    ASSERT_EQ(stat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << name;
  }
  EXPECT_EQ(folder_names(), "null to-null ");
}

TEST_F(file_rules, a_fifo_without_a_reader_is_refused_at_the_plan_and_one_with_a_reader_gets_the_bytes) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  planned_file t;
  fault f = plan_save("fifo", t);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.err, ENXIO);
  EXPECT_NE(f.message().find("no reader"), std::string::npos) << f.message();
  bytes got;
  std::thread reader([&] { got = read_file(dir.file("fifo")); });
  planned_file t2;
  while (plan_save("fifo", t2)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(save_file(t2, pattern(57856, 9).data(), 57856));
  ::close(static_cast<int>(t2.handle));
  t2.handle = -1;
  reader.join();
  EXPECT_EQ(got, pattern(57856, 9));
  struct stat st;
  ASSERT_EQ(stat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(file_rules, a_stream_that_takes_no_bytes_is_given_up_when_asked_and_a_gone_reader_is_an_error) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string name = "/dev/fd/" + std::to_string(p[1]);
  planned_file t;
  ASSERT_FALSE(plan_save(name, t));
  int asked = 0;
  save_hooks hooks;
  hooks.cancelled = [&] { return ++asked >= 3; };
  fault r = save_file(t, pattern(1 << 20).data(), 1 << 20, hooks);  // more than a pipe holds
  ASSERT_TRUE(r);
  EXPECT_EQ(r.err, ECANCELED);
  EXPECT_EQ(asked, 3);
  ::close(p[0]);
  r = save_file(t, pattern(16).data(), 16);
  ASSERT_TRUE(r) << "a pipe without a reader";
  EXPECT_EQ(r.err, EPIPE);
  EXPECT_GE(fcntl(p[1], F_GETFD), 0) << "the program's own descriptor is never closed";
  ::close(p[1]);
}

// The description behind an inherited descriptor is shared with the shell and its other
// programs: made non-blocking only while the bytes go in, blocking again after.
TEST_F(file_rules, a_descriptor_written_through_is_blocking_again_afterwards) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::thread reader([&] {
    char buf[4096];
    while (::read(p[0], buf, sizeof buf) > 0) {}
  });
  planned_file t;
  ASSERT_FALSE(plan_save("/dev/fd/" + std::to_string(p[1]), t));
  ASSERT_FALSE(save_file(t, pattern(200000).data(), 200000));  // more than the pipe holds at once
  EXPECT_FALSE(fcntl(p[1], F_GETFL) & O_NONBLOCK);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
}

TEST_F(file_rules, a_name_of_an_own_descriptor_writes_through_it_at_its_offset) {
  write_file(dir.file("log"), bytes{'h', 'i'});
  int fd = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  for (std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    save_way way{};
    ASSERT_FALSE(save(prefix + std::to_string(fd), bytes{'x', 'y'}, &way)) << prefix;
    EXPECT_EQ(way, save_way::stream);
  }
  ::close(fd);
  EXPECT_EQ(read_file(dir.file("log")), (bytes{'h', 'i', 'x', 'y', 'x', 'y'}));
  fault f = save("/dev/fd/" + std::to_string(fd), bytes{1});
  ASSERT_TRUE(f) << "a closed descriptor";
  EXPECT_EQ(f.err, EBADF);
}

TEST_F(file_rules, what_is_no_file_is_refused_at_the_plan_with_its_reason) {
  std::filesystem::create_directory(dir.file("d"));
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a {};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", dir.file("sock").c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  struct refusal {
    std::string name;
    std::string says;
  };
  const refusal cases[] = {
      {"d", "d: Is a directory"},
      {"sock", "sock: a socket, not a file"},
      {"", "'': No such file or directory"},
      {"missing/img.bin", "missing/img.bin: No such file or directory"},
      {"/dev/tty", "the terminal this program runs in"},
      // A trailing slash means a folder, as the kernel reads it, on a link too.
      {"lnk/", "lnk/: Not a directory"},
      {"dang/", "dang/: Is a directory"},
      // /proc's links stand for another process's open file, not for their text.
      {"/proc/" + std::to_string(getppid()) + "/cwd/img.bin", "a link of /proc that stands for an open file"},
      {"/proc/self/cwd/img.bin", "a link of /proc that stands for an open file"},
  };
  write_file(dir.file("f.bin"), {1, 2, 3});
  ASSERT_EQ(symlink("f.bin", dir.file("lnk").c_str()), 0);
  ASSERT_EQ(symlink("nothere.bin", dir.file("dang").c_str()), 0);
  for (const refusal& c : cases) {
    if (c.name == "/dev/tty" && ::open("/dev/tty", O_RDONLY | O_NOCTTY) < 0) continue;  // no terminal here
    planned_file t;
    fault f = plan_save(c.name, t);
    ASSERT_TRUE(f) << c.name;
    EXPECT_NE(f.message().find(c.says), std::string::npos) << f.message();
    bytes out;
    uint64_t length = 0;
    EXPECT_TRUE(load_file(c.name, 512, true, out, length)) << c.name;
  }
  ::close(s);
  EXPECT_EQ(folder_names(), "d dang f.bin lnk sock ");
  EXPECT_EQ(read_file(dir.file("f.bin")), (std::vector<unsigned char>{1, 2, 3}));
}

TEST_F(file_rules, the_line_is_no_file) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(m, 0);
  ASSERT_EQ(grantpt(m), 0);
  ASSERT_EQ(unlockpt(m), 0);
  std::string slave = ptsname(m);
  keep_out_of_files(slave);
  planned_file t;
  fault f = plan_save(slave, t);
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("the line to the target"), std::string::npos) << f.message();
  ::close(m);
}

TEST_F(file_rules, a_size_limit_fails_before_an_old_byte_is_overwritten_either_way) {
  // With SIGXFSZ as the program leaves it (ignored), in a child: the limit holds for root too.
  for (bool linked : {false, true}) {
    write_file(dir.file("img.bin"), pattern(1000, 5));
    if (linked) {
      ASSERT_EQ(link(dir.file("img.bin").c_str(), dir.file("other.bin").c_str()), 0);
    }
    int st = under_file_limit(4096, [] {
      planned_file t;
      if (plan_save("img.bin", t)) return 10;
      fault r = save_file(t, pattern(57856, 6).data(), 57856);
      return r.err == EFBIG ? 0 : 11;
    });
    EXPECT_EQ(st, 0) << (linked ? "in place" : "replace") << " (-1: killed)";
    EXPECT_EQ(read_file(dir.file("img.bin")), pattern(1000, 5)) << (linked ? "in place" : "replace");
    EXPECT_EQ(folder_names(), linked ? "img.bin other.bin " : "img.bin ");
    std::filesystem::remove(dir.file("other.bin"));
  }
}

TEST_F(file_rules, the_temporary_file_goes_with_every_way_out) {
  write_file(dir.file("img.bin"), pattern(512, 1));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, 0}) {
    pid_t pid = fork();
    if (pid == 0) {
      guard_ways_out();
      planned_file t;
      if (plan_save("img.bin", t)) _exit(10);
      save_hooks hooks;
      hooks.temp_made = [sig] {
        if (sig) raise(sig);
        std::exit(3);
      };
      save_file(t, pattern(512, 2).data(), 512, hooks);
      _exit(11);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (sig) {
      ASSERT_TRUE(WIFSIGNALED(st)) << sig;
      EXPECT_EQ(WTERMSIG(st), sig);
    } else {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 3);
    }
    EXPECT_EQ(folder_names(), "img.bin ") << "signal " << sig;
    EXPECT_EQ(read_file(dir.file("img.bin")), pattern(512, 1));
  }
}

TEST_F(file_rules, loads_tell_a_stream_from_a_file_and_say_the_true_length) {
  write_file(dir.file("long.bin"), pattern(70000, 2));
  bytes out;
  uint64_t length = 0;
  ASSERT_FALSE(load_file("long.bin", 512, false, out, length));
  EXPECT_EQ(out, pattern(512, 2));
  EXPECT_EQ(length, 70000u);
  // A pipe read as a stream (tms370-cli), refused at once where no writer can be waited for.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(::write(p[1], pattern(600, 3).data(), 600), 600);
  ::close(p[1]);
  std::string name = "/dev/fd/" + std::to_string(p[0]);
  fault r = load_file(name, 512, false, out, length);
  EXPECT_TRUE(r);
  EXPECT_EQ(r.cause, fault_cause::not_opened) << "refused as no file, not read";
  ASSERT_FALSE(load_file(name, 512, true, out, length, 1024));
  EXPECT_EQ(out, pattern(512, 3));
  EXPECT_EQ(length, 600u);
  ::close(p[0]);
  // A FIFO without a writer: refused at once, never a hang in open.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  r = load_file("fifo", 512, false, out, length);
  EXPECT_TRUE(r);
  EXPECT_EQ(r.cause, fault_cause::not_opened);
}

// A FILE cut while it is read (by another program, after the first piece) is refused: the
// bytes it lost are never taken for zeros.
TEST_F(file_rules, a_file_cut_while_it_is_read_is_refused) {
  write_file(dir.file("cut.bin"), pattern(40000, 4));
  size_t taken = 0;
  bool cut = false;
  load_sink take = [&](const uint8_t*, size_t size) {
    taken += size;
    if (!cut) cut = truncate(dir.file("cut.bin").c_str(), 9000) == 0;
    return true;
  };
  uint64_t length = 0;
  fault r = load_file("cut.bin", 40000, false, take, length);
  ASSERT_TRUE(cut);
  ASSERT_TRUE(r) << "read whole after " << taken << " bytes";
  EXPECT_NE(r.message().find("cut.bin: shrank while it was read"), std::string::npos) << r.message();
}

TEST_F(file_rules, appending_adds_to_a_file_and_refuses_what_is_no_file) {
  write_file(dir.file("log"), bytes{'a'});
  int fd = -1;
  ASSERT_FALSE(open_append("log", fd));
  ASSERT_EQ(::write(fd, "b", 1), 1);
  ::close(fd);
  EXPECT_EQ(read_file(dir.file("log")), (bytes{'a', 'b'}));
  std::filesystem::create_directory(dir.file("d"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(open_append("d", fd));
  EXPECT_TRUE(open_append("fifo", fd));
  EXPECT_TRUE(open_append("", fd));
}
}  // namespace
