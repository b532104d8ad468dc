// The FILE rules against another user on the same machine: root saves in a sticky folder that
// everyone may write (as /tmp), while `nobody` plants links beforehand or swaps the name between
// the plan and the save. The races are made exact by doing the swap at the save's own hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/file_rules.h"
#include "passes/image_fixture.h"
#include "support/unprivileged.h"

namespace {
using bytes = std::vector<unsigned char>;

struct shared_folder : ::testing::Test {
  temp_dir dir;
  std::string shared = dir.file("shared");  // 01777, root's, as /tmp
  std::string plain = dir.file("plain");    // nobody's own folder
  std::string roots = dir.file("root");     // root's, 0755: what the other user is after
  std::string suid = roots + "/suid";
  std::string root_file = roots + "/file";

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root and another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const std::string& d : {shared, plain, roots}) std::filesystem::create_directory(d);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(plain.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    write_file(suid, pattern(300, 1));
    ASSERT_EQ(chmod(suid.c_str(), 04755), 0);
    write_file(root_file, pattern(300, 2));
  }

  // Runs `body` as the other user; its failure fails the test.
  static void as_other(const std::function<int()>& body) { ASSERT_EQ(as_unprivileged(body), 0); }
  static std::function<int()> link_as(std::string to, std::string at) {
    return [to, at] { return symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1; };
  }
  static std::function<int()> file_as(std::string at, mode_t mode = 0644) {
    return [at, mode] {
      int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
      return fd >= 0 && ::write(fd, "old", 3) == 3 && ::close(fd) == 0 ? 0 : 1;
    };
  }

  // Plans `name`, lets the other user act once the temporary file exists (or, for a save
  // without one, right after the plan), then saves: the plan's fault, else the save's.
  fault save_with_swap(const std::string& name, const std::function<int()>& swap, const bytes& data = pattern(512, 7)) {
    planned_file t;
    if (fault f = plan_save(name, t)) return f;
    save_hooks hooks;
    hooks.temp_made = [&] { as_other(swap); };
    if (t.way != save_way::replace) as_other(swap);
    return save_file(t, data.data(), data.size(), hooks);
  }

  void expect_roots_files_untouched() {
    EXPECT_EQ(read_file(suid), pattern(300, 1));
    EXPECT_EQ(read_file(root_file), pattern(300, 2));
    EXPECT_EQ(folder(roots), (std::vector<std::string>{"file", "suid"})) << "nothing created where a link points";
    struct stat st;
    ASSERT_EQ(stat(suid.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
  }

  // No file of root's with a set-id bit came out in `where`.
  void expect_no_root_set_id(const std::string& where) {
    for (const auto& e : std::filesystem::directory_iterator(where)) {
      struct stat st;
      ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 06000)) << e.path();
    }
  }
};

TEST_F(shared_folder, a_name_swapped_during_the_save_is_refused_and_the_bytes_kept_as_the_runners_own) {
  // race.bin is the other user's; the swap puts a link to a set-uid root file in its place.
  std::string race = shared + "/race.bin";
  as_other(file_as(race, 0640));
  fault f = save_with_swap(race, [&] { return unlink(race.c_str()) == 0 && symlink(suid.c_str(), race.c_str()) == 0 ? 0 : 1; });
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("race.bin: changed while the transfer ran; the bytes are kept in " + shared + "/.tms370-"),
            std::string::npos)
      << f.message();
  expect_roots_files_untouched();
  expect_no_root_set_id(shared);
  EXPECT_TRUE(std::filesystem::is_symlink(race)) << "the other user's link is left alone";
  // The kept bytes stay the runner's own, mode 0600: the other user may neither rename them
  // nor put a link of the same name in their place, so the message points at them.
  std::string kept = f.message().substr(f.message().rfind(' ') + 1);
  EXPECT_EQ(read_file(kept), pattern(512, 7));
  struct stat st;
  ASSERT_EQ(lstat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(as_unprivileged([&] { return rename(kept.c_str(), (kept + ".taken").c_str()) == 0 ? 0 : 1; }), 0)
      << "another user renamed the kept file";
}

// A folder is shared only when it is sticky and others may write in it: in a sticky folder that
// only its group may write, another user's link is followed, as the kernel follows it.
TEST_F(shared_folder, a_sticky_folder_others_may_not_write_is_no_shared_folder) {
  std::string team = dir.file("team");
  std::filesystem::create_directory(team);
  ASSERT_EQ(chmod(team.c_str(), 01775), 0);
  std::string to = dir.file("made.bin");
  ASSERT_EQ(symlink(to.c_str(), (team + "/link.bin").c_str()), 0);
  ASSERT_EQ(lchown((team + "/link.bin").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  planned_file t;
  ASSERT_FALSE(plan_save(team + "/link.bin", t)) << "the link was not followed";
  auto data = pattern(512, 8);
  ASSERT_FALSE(save_file(t, data.data(), data.size()));
  EXPECT_EQ(read_file(to), data);
  // The same link in the shared folder is not followed.
  ASSERT_EQ(symlink(to.c_str(), (shared + "/link.bin").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/link.bin").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  planned_file u;
  fault f = plan_save(shared + "/link.bin", u);
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("a link of another user in a shared folder"), std::string::npos) << f.message();
}

TEST_F(shared_folder, nothing_at_the_plan_and_a_link_there_before_the_save_creates_nothing_where_it_points) {
  std::string name = shared + "/new.bin";
  fault f = save_with_swap(name, link_as(roots + "/late", name));
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("changed while the transfer ran; the bytes are kept in"), std::string::npos) << f.message();
  expect_roots_files_untouched();
}

TEST_F(shared_folder, a_file_written_in_place_whose_name_was_swapped_is_said_and_the_root_file_keeps_its_bytes) {
  // In the other user's own folder, which root may use; two hard links make the save in place.
  std::string a = plain + "/a.bin", b = plain + "/b.bin";
  as_other(file_as(a));
  as_other([&] { return link(a.c_str(), b.c_str()); });
  fault f = save_with_swap(a, [&] { return unlink(a.c_str()) == 0 && symlink(root_file.c_str(), a.c_str()) == 0 ? 0 : 1; });
  ASSERT_TRUE(f);
  EXPECT_NE(f.message().find("a.bin: changed while the transfer ran; the bytes went into the file it named before"),
            std::string::npos)
      << f.message();
  expect_roots_files_untouched();
  EXPECT_EQ(read_file(b), pattern(512, 7)) << "the planned file got the bytes";
}

TEST_F(shared_folder, links_planted_before_the_run_are_followed_only_by_the_kernels_rule) {
  struct planted {
    std::string what;
    std::string folder;
    bool others;     // made by the other user (else by root)
    std::string to;  // where the link points
    bool followed;
  };
  const planted cases[] = {
      {"another user's dangling link in a shared folder", shared, true, roots + "/planted", false},
      {"another user's link to a root file in a shared folder", shared, true, root_file, false},
      {"root's own link in a shared folder", shared, false, roots + "/mine.bin", true},
      {"another user's link in a plain folder", plain, true, roots + "/theirs.bin", true},
  };
  for (const planted& c : cases) {
    std::string name = c.folder + "/l.bin";
    if (c.others) as_other(link_as(c.to, name));
    else ASSERT_EQ(symlink(c.to.c_str(), name.c_str()), 0);
    fault f = save_with_swap(name, [] { return 0; });
    int log = -1;
    fault appended = open_append(name, log);
    if (log >= 0) ::close(log);
    bytes out;
    uint64_t length = 0;
    fault loaded = load_file(name, 512, false, out, length);
    if (c.followed) {
      EXPECT_FALSE(f) << c.what << ": " << f.message();
      EXPECT_FALSE(appended) << c.what;
      EXPECT_FALSE(loaded) << c.what;
      EXPECT_EQ(read_file(c.to), pattern(512, 7)) << c.what;
      EXPECT_TRUE(std::filesystem::is_symlink(name)) << c.what << ": the link stays";
      ASSERT_EQ(unlink(c.to.c_str()), 0);
    } else {
      for (const fault* g : {&f, &appended, &loaded}) {
        ASSERT_TRUE(*g) << c.what;
        EXPECT_EQ(g->message(), name + ": a link of another user in a shared folder; not followed");
      }
      expect_roots_files_untouched();
    }
    ASSERT_EQ(unlink(name.c_str()), 0);
  }
}

TEST_F(shared_folder, another_users_file_is_replaced_never_written_into_and_what_cannot_be_replaced_is_refused) {
  std::string one = shared + "/one.bin", linked = shared + "/linked.bin", fifo = shared + "/fifo";
  as_other(file_as(one, 0604));
  as_other(file_as(linked));
  as_other([&] { return link(linked.c_str(), (plain + "/elsewhere.bin").c_str()); });
  as_other([&] { return mkfifo(fifo.c_str(), 0666); });
  struct stat before;
  ASSERT_EQ(stat(one.c_str(), &before), 0);
  ASSERT_FALSE(save_with_swap(one, [] { return 0; }));
  struct stat after;
  ASSERT_EQ(stat(one.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file, not the other user's written into";
  EXPECT_EQ(after.st_uid, unprivileged_uid());
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(read_file(one), pattern(512, 7));

  const std::pair<std::string, std::string> refused[] = {
      {linked, "a file of another user with other links in a shared folder"},
      {fifo, "a FIFO of another user in a shared folder"},
  };
  for (const auto& [name, says] : refused) {
    planned_file t;
    fault f = plan_save(name, t);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f.message(), name + ": " + says);
  }
  int log = -1;
  fault f = open_append(one, log);
  ASSERT_TRUE(f) << "an append writes into the file";
  EXPECT_EQ(f.message(), one + ": a file of another user in a shared folder");
  EXPECT_EQ(read_file(plain + "/elsewhere.bin"), (bytes{'o', 'l', 'd'}));
  // A user who is not root could not replace a third user's file there, only write into it.
  std::string thirds = shared + "/third.bin";
  write_file(thirds, pattern(10, 3));
  ASSERT_EQ(chown(thirds.c_str(), 4242, 4242), 0);
  ASSERT_EQ(chmod(thirds.c_str(), 0666), 0);
  as_other([&] {
    planned_file t;
    fault g = plan_save(thirds, t);
    return g && g.message() == thirds + ": a file of another user in a shared folder" ? 0 : 1;
  });
  EXPECT_EQ(read_file(thirds), pattern(10, 3));
}

TEST_F(shared_folder, a_file_of_root_with_other_links_is_not_written_into_from_a_shared_folder) {
  // A hard link that someone made to a root file: the save would reach it in place.
  ASSERT_EQ(link(root_file.c_str(), (shared + "/hl.bin").c_str()), 0);
  planned_file t;
  fault f = plan_save(shared + "/hl.bin", t);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.message(), shared + "/hl.bin: a file with other links in a shared folder");
  ASSERT_EQ(unlink((shared + "/hl.bin").c_str()), 0);
  expect_roots_files_untouched();
}
}  // namespace
