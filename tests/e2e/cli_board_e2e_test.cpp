// What reaches the board through tms370-cli is what was meant: firmware text is never sent as
// an image, a forgotten --line never reaches the kernel's console, and a write keeps what the
// EEPROM held before it, so that it can be undone.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "cli/image_formats.h"
#include "ports/tty_posix.h"
#include "support/cli_rig.h"
#include "support/unprivileged.h"

namespace {
namespace fs = std::filesystem;
using cli_board = cli_rig;

std::string text_of(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }

// The files in the backups folder, by name.
std::vector<std::string> backups_in(const std::string& state) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(state + "/tms370/backups", ec)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(cli_board, hex_or_s_record_text_in_a_raw_file_is_refused_unless_raw_is_asked_for) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  auto image = pattern(16, 5);
  std::string hex = write_ihex(0x1E00, image.data(), image.size());
  std::string srec = write_srec(0x1E00, image.data(), image.size(), 2, "x");
  write_file(dir.file("fw.hex"), std::vector<unsigned char>(hex.begin(), hex.end()));
  write_file(dir.file("fw.img"), std::vector<unsigned char>(hex.begin(), hex.end()));
  write_file(dir.file("fw.data"), std::vector<unsigned char>(srec.begin(), srec.end()));
  // A first line that only looks like a record (its checksum wrong) is no firmware text.
  std::string near = ":10" + hex.substr(3, 40) + "00\nmore\n";
  write_file(dir.file("near.bin"), std::vector<unsigned char>(near.begin(), near.end()));
  const std::string says_hex = "this looks like Intel HEX text; give --format ihex to read it as records, or --format raw "
                               "to send the text as bytes";
  const std::string says_srec = "this looks like S-record text; give --format srec to read it as records, or --format raw "
                                "to send the text as bytes";
  struct row {
    std::string command;
    int status;
    std::string says;  // "" where it is sent
  } rows[] = {
      {"write - < fw.hex", 1, "tms370-cli: standard input: " + says_hex},
      {"write <(cat fw.hex)", 1, says_hex},
      {"-q write fw.img", 1, "tms370-cli: fw.img: " + says_hex},
      {"verify fw.img", 1, "tms370-cli: fw.img: " + says_hex},
      {"write - < fw.data", 1, "tms370-cli: standard input: " + says_srec},
      {"-q --no-backup --format raw write fw.img", 0, ""},
      {"-q --no-backup write near.bin", 0, ""},
  };
  for (const row& r : rows) {
    size_t logged = read_file(log).size();
    // <(...): a name of no known ending, as bash hands it over.
    int st = r.command.find("<(") == std::string::npos
                 ? run(r.command)
                 : run_shell("bash -c " + sh_quote(cli + " --line " + sh_quote(line) + " " + r.command));
    EXPECT_EQ(st, r.status) << r.command << ": " << err;
    if (r.says.empty()) {
      EXPECT_EQ(read_file(log).size(), logged + 512 * 4) << r.command << ": the text goes out as bytes";
    } else {
      EXPECT_NE(err.find(r.says), std::string::npos) << r.command << ": " << err;
      EXPECT_EQ(read_file(log).size(), logged) << r.command << ": frames were sent";
    }
  }
  target.stop();
  EXPECT_EQ(slice(read_file(mem), 0x1E00, 0x1E00 + near.size() - 1), std::vector<unsigned char>(near.begin(), near.end()));
  // Named by its ending, the same text is records.
  target_proc again(target_bin, line, {"--memory", mem});
  EXPECT_EQ(run("-q --no-backup write fw.hex"), 0) << err;
  EXPECT_EQ(run("-q verify fw.hex"), 0) << err;
}

// A tree whose /proc/consoles names the kernel's console: the default line that is the console is
// refused before it is opened, a console named with --line is used with one warning.
TEST_F(cli_board, the_kernels_console_is_never_the_line_by_default) {
  fs::create_directories(dir.file("proc"));
  fs::create_directories(dir.file("sys"));
  auto consoles = [&](const std::string& row) { write_file(dir.file("proc/consoles"), std::vector<unsigned char>(row.begin(), row.end())); };
  consoles("ttyS0                -W- (EC p a)    4:64\n");
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  bool watched = inotify_add_watch(watch, "/dev/ttyS0", IN_OPEN) >= 0;
  setenv("TMS370_TEST_SYSFS", dir.file("sys").c_str(), 1);
  setenv("TMS370_TEST_PROC", dir.file("proc").c_str(), 1);
  struct unset_roots {
    ~unset_roots() {
      unsetenv("TMS370_TEST_SYSFS");
      unsetenv("TMS370_TEST_PROC");
    }
  } unset;
  std::string roots;
  EXPECT_EQ(run_shell("env -u TMS370_LINE " + cli + " read eeprom z.bin"), 1);
  EXPECT_EQ(err, "tms370-cli: /dev/ttyS0 is the kernel's console here; name the board's line with --line "
                 "(tms370-cli lines lists them)\n");
  char events[4096];
  if (watched) {
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the console was opened";
  }
  ::close(watch);
  EXPECT_FALSE(file_exists(dir.file("z.bin")));

  // Named, the line is the user's choice: opened, and said once.
  target_proc target(target_bin, line, {"--memory", mem});
  struct stat st;
  ASSERT_EQ(stat(line.c_str(), &st), 0);
  consoles("pts/9 -W- (EC p a) " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "\n");
  ASSERT_EQ(run(roots + "read eeprom z.bin"), 0) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_EQ(err.rfind("tms370-cli: warning: " + line + " is the kernel's console here; its readers see every frame\n", 0), 0u)
      << err;
  EXPECT_EQ(read_file(dir.file("z.bin")), slice(memory, 0x1E00, 0x1FFF));
}

// A FILE that is refused (malformed records, missing, a folder to read into) or a backup that
// cannot be kept ends the program before the line is opened: an open raises DTR and RTS, which
// may reset a board, for a command that was never going to run.
TEST_F(cli_board, a_refused_file_leaves_the_line_unopened) {
  target_proc target(target_bin, line, {"--memory", mem});
  char pty[4096];
  ASSERT_NE(realpath(line.c_str(), pty), nullptr);
  write_file(dir.file("bad.hex"), {':', '0', '0', '\n'});
  fs::create_directories(dir.file("folder"));
  write_file(dir.file("new.bin"), pattern(512, 5));
  struct row {
    std::string args, said;
  } rows[] = {
      {"verify bad.hex", "tms370-cli: bad.hex: line 1: not an Intel HEX record\n"},
      {"write missing.bin", "missing.bin"},
      {"read eeprom folder", "folder"},
      {"--backup folder write new.bin", "tms370-cli: backup: folder"},
  };
  for (const row& r : rows) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pty, IN_OPEN), 0);
    EXPECT_EQ(run(r.args), 1) << r.args << ": " << err;
    EXPECT_NE(err.find(r.said), std::string::npos) << r.args << ": " << err;
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << r.args << ": the line was opened";
    ::close(watch);
  }
}

// One permission story: a refused open and `lines` give the same cause and remedy, for a
// device whose group may use it (join that group) and for one only root may open (a udev rule,
// never "join root"), tried as a user who is neither.
TEST_F(cli_board, a_device_this_user_may_not_open_says_the_same_remedy_wherever_it_is_told) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the device away";
  target_proc target(target_bin, line, {"--memory", mem});
  std::string pts = fs::read_symlink(line).string();
  const struct group* dialout = getgrnam("dialout");
  gid_t group = dialout ? dialout->gr_gid : 20;
  std::string group_name = dialout ? "dialout" : std::to_string(group);
  struct row {
    gid_t gid;
    mode_t mode;
    std::string remedy;
  } rows[] = {
      {group, 0660, "the group " + group_name + " may open it: sudo usermod -aG " + group_name + " $USER, then log in again"},
      {0, 0600, "only its owner root may open it: a udev rule can give it a group of users (an adapter's own, or dialout; "
                "see doc/ports.md)"},
  };
  for (const row& r : rows) {
    ASSERT_EQ(chown(pts.c_str(), 0, r.gid), 0);
    ASSERT_EQ(chmod(pts.c_str(), r.mode), 0);
    std::string advice = permission_advice(pts);
    EXPECT_EQ(advice, r.remedy);
    // Where that user may write what the cli says (a file of theirs) and run it (a copy, since the
    // build folder may be closed to them), in a folder they may pass.
    std::string out = dir.file("refused"), own_cli = dir.file("tms370-cli");
    write_file(out, {});
    ASSERT_EQ(chown(out.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    fs::copy_file(cli, own_cli, fs::copy_options::overwrite_existing);
    ASSERT_EQ(chmod(own_cli.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    int st = as_unprivileged([&] {
      return WEXITSTATUS(std::system((own_cli + " --line " + pts + " read eeprom /dev/null 2> " + out).c_str()));
    });
    EXPECT_EQ(st, 1);
    std::string said = text_of(read_file(out));
    std::string capital = r.remedy;
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    EXPECT_NE(said.find(pts + ": Permission denied"), std::string::npos) << said;
    EXPECT_NE(said.find(capital + "."), std::string::npos) << said;
    EXPECT_EQ(said.find("-aG root"), std::string::npos) << said;
  }
}

// A write reads the EEPROM first and keeps it; writing that backup back undoes the write.
TEST_F(cli_board, a_write_keeps_the_old_eeprom_and_writing_it_back_undoes_the_write) {
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem, "--log", log});
  auto old = slice(memory, 0x1E00, 0x1FFF);
  write_file(dir.file("new.bin"), pattern(512, 99));
  ASSERT_EQ(run("write new.bin"), 0) << err;
  auto kept = backups_in(state);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(fs::path(kept[0]).filename().string(), std::regex("20[0-9]{6}-[0-9]{6}-line\\.bin")))
      << kept[0];
  EXPECT_EQ(read_file(kept[0]), old);
  EXPECT_NE(err.find("backup: " + kept[0] + "\n"), std::string::npos) << err;
  struct stat st;
  ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((state + "/tms370/backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Every read frame of the backup came before the first write frame.
  auto frames = read_file(log);
  ASSERT_EQ(frames.size(), (512u + 512u) * 4);
  for (size_t i = 0; i < frames.size(); i += 4) EXPECT_EQ(frames[i + 3], i < 2048 ? 0x0F : 0xF0) << "frame " << i / 4;

  // A second write (in the same second, as likely as not) gets a name of its own; the listing has
  // both, newest first.
  ASSERT_EQ(run("-q write new.bin"), 0) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(backups_in(state).size(), 2u);
  ASSERT_EQ(run_bare("backups > list"), 0) << err;
  std::string list = text_of(read_file(dir.file("list")));
  std::regex row("20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  line  ([^\n]*)\n");
  std::vector<std::string> listed;
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it) listed.push_back((*it)[1]);
  ASSERT_EQ(listed.size(), 2u) << list;
  EXPECT_EQ(read_file(listed[0]), pattern(512, 99)) << "the newest holds what the first write left\n" << list;
  EXPECT_EQ(listed[1], kept[0]) << list;

  // The undo: the first backup written back, and the board holds what it held.
  ASSERT_EQ(run("--no-backup write " + sh_quote(kept[0])), 0) << err;
  EXPECT_EQ(run("-q verify " + sh_quote(kept[0])), 0) << err;
  target->stop();
  EXPECT_EQ(read_file(mem), memory);
}

TEST_F(cli_board, a_backup_that_cannot_be_kept_stops_the_write_before_any_frame) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  write_file(dir.file("new.bin"), pattern(512, 1));
  const std::string way_on = "tms370-cli: nothing was written; give --backup FILE to keep the EEPROM's contents elsewhere, "
                             "or --no-backup to write without them\n";
  // A file where the folder would be; another user's backups folder.
  write_file(state, {});
  EXPECT_EQ(run("write new.bin"), 1);
  EXPECT_NE(err.find("tms370-cli: backup: "), std::string::npos) << err;
  EXPECT_NE(err.find(way_on), std::string::npos) << err;
  fs::remove(state);
  fs::create_directories(state + "/tms370/backups");
  ASSERT_EQ(chown((state + "/tms370/backups").c_str(), 65534, 65534), 0);
  EXPECT_EQ(run("write new.bin"), 1);
  EXPECT_NE(err.find("another user's folder, or others may write in it"), std::string::npos) << err;
  ASSERT_EQ(chown((state + "/tms370/backups").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((state + "/tms370/backups").c_str(), 0777), 0);
  EXPECT_EQ(run("write new.bin"), 1);
  EXPECT_NE(err.find(way_on), std::string::npos) << err;
  // Every folder on the way is held to it, not the last alone: a parent others may write in.
  ASSERT_EQ(chmod((state + "/tms370/backups").c_str(), 0700), 0);
  ASSERT_EQ(chmod((state + "/tms370").c_str(), 0777), 0);
  EXPECT_EQ(run("write new.bin"), 1);
  EXPECT_NE(err.find("a folder on the way is another user's, or others may write in it"), std::string::npos) << err;
  EXPECT_EQ(run_bare("backups"), 1);
  EXPECT_NE(err.find("a folder on the way is another user's, or others may write in it"), std::string::npos) << err;
  ASSERT_EQ(chmod((state + "/tms370").c_str(), 01777), 0);  // a sticky one is closed enough
  EXPECT_EQ(run_bare("backups"), 0) << err;
  EXPECT_EQ(read_file(log).size(), 0u) << "a frame was sent";
  // A verify writes nothing and keeps no backup: it needs no home and makes no folder.
  fs::remove_all(state);
  write_file(dir.file("same.bin"), slice(memory, 0x1E00, 0x1FFF));
  EXPECT_EQ(run_shell("env -u HOME -u XDG_STATE_HOME " + cli + " --line " + sh_quote(line) + " -q verify same.bin"), 0) << err;
  EXPECT_EQ(run("-q verify same.bin"), 0) << err;
  EXPECT_FALSE(fs::exists(state)) << "a verify made the backups' folder";
  // A backup whose save fails (a full device, a size limit) stops the write after the backup's
  // reads: no write frame, and the board as it was.
  for (const std::string& failing : {std::string("--backup /dev/full write new.bin"),
                                     std::string("--backup kept.bin write new.bin")}) {
    size_t logged = read_file(log).size();
    std::string cmd = cli + " --line " + sh_quote(line) + " -q " + failing;
    bool limited = failing.find("kept.bin") != std::string::npos;
    // (Under the limit its messages go through a pipe: a regular file would take no byte of them.)
    if (limited) {
      EXPECT_EQ(run_shell("( ulimit -f 0; " + cmd + "; echo status $? >&2 ) 2>&1 | cat >&2"), 0);
      EXPECT_NE(err.find("status 1\n"), std::string::npos) << failing << ": " << err;
    } else {
      EXPECT_EQ(run_shell(cmd), 1) << failing << ": " << err;
    }
    EXPECT_NE(err.find(limited ? "kept.bin: File too large" : "/dev/full: No space left on device"), std::string::npos)
        << failing << ": " << err;
    auto frames = read_file(log);
    EXPECT_EQ(frames.size(), logged + 512 * 4) << failing;
    for (size_t i = logged; i + 3 < frames.size(); i += 4) EXPECT_EQ(frames[i + 3], 0x0F) << failing << ": a write frame";
  }
  EXPECT_EQ(run("-q verify same.bin"), 0) << "the EEPROM was written\n" << err;
  // --backup FILE instead: never FILE itself by any name, standard input among them, and never a
  // file that is there (the second of two runs would lose the first's EEPROM); made 0600, as the
  // folder's backups are. Each refusal comes before the line is opened.
  size_t before = read_file(log).size();
  fs::create_directory(dir.file("sub"));
  for (const std::string& same : {std::string("--backup new.bin write new.bin"), std::string("--backup ./sub/../new.bin write new.bin"),
                                  std::string("--backup new.bin write - < new.bin")}) {
    EXPECT_EQ(run_shell(cli + " --line " + sh_quote(line) + " " + same), 2) << same;
    EXPECT_NE(err.find("tms370-cli: --backup "), std::string::npos) << same << ": " << err;
    EXPECT_NE(err.find(" itself\n"), std::string::npos) << same << ": " << err;
    EXPECT_EQ(read_file(dir.file("new.bin")), pattern(512, 1)) << same;
  }
  EXPECT_EQ(read_file(log).size(), before) << "a refused backup opened the line";
  ASSERT_EQ(run("-q --backup old.bin write new.bin"), 0) << err;
  EXPECT_EQ(read_file(dir.file("old.bin")), slice(memory, 0x1E00, 0x1FFF));
  struct stat st;
  ASSERT_EQ(stat(dir.file("old.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  before = read_file(log).size();
  EXPECT_EQ(run("-q --backup old.bin write new.bin"), 2);
  EXPECT_EQ(err, "tms370-cli: --backup old.bin: the file exists; a backup never replaces one (give a new name)\n");
  EXPECT_EQ(read_file(dir.file("old.bin")), slice(memory, 0x1E00, 0x1FFF));
  EXPECT_EQ(read_file(log).size(), before) << "a refused backup opened the line";
  EXPECT_TRUE(backups_in(state).empty());
  // --no-backup: the write frames alone.
  size_t logged = read_file(log).size();
  ASSERT_EQ(run("-q --no-backup write new.bin"), 0) << err;
  EXPECT_EQ(read_file(log).size(), logged + 512 * 4);
  EXPECT_TRUE(backups_in(state).empty());
  EXPECT_EQ(run("--no-backup read eeprom x.bin"), 2);
  EXPECT_EQ(run("--no-backup --backup a write new.bin"), 2);
}

// backups offers nothing that write would not have kept: the folder by write's rules, and in it
// only the user's own plain files; what else has a backup's name is said and left out. No link
// of another user anywhere on the way is followed to make the folder.
TEST_F(cli_board, backups_lists_only_what_write_would_have_kept) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  // A look at a state folder with no backups folder in it makes none.
  fs::create_directories(state);
  ASSERT_EQ(run_bare("backups > list"), 0) << err;
  EXPECT_EQ(text_of(read_file(dir.file("list"))).rfind("no backups in ", 0), 0u) << text_of(read_file(dir.file("list")));
  EXPECT_FALSE(fs::exists(state + "/tms370")) << "backups made the folder it looked for";
  write_file(dir.file("new.bin"), pattern(512, 4));
  ASSERT_EQ(run("-q write new.bin"), 0) << err;
  auto kept = backups_in(state);
  ASSERT_EQ(kept.size(), 1u);
  std::string folder = state + "/tms370/backups";
  // Planted beside it, named as newer backups: another user's file, a link to one of the user's.
  write_file(folder + "/29990101-000000-line.bin", pattern(512, 66));
  ASSERT_EQ(chown((folder + "/29990101-000000-line.bin").c_str(), 65534, 65534), 0);
  write_file(dir.file("elsewhere.bin"), pattern(512, 77));
  fs::create_symlink(dir.file("elsewhere.bin"), folder + "/29990102-000000-line.bin");
  ASSERT_EQ(run_bare("backups > list"), 0) << err;
  std::string list = text_of(read_file(dir.file("list")));
  EXPECT_EQ(list.find("2999"), std::string::npos) << list;
  EXPECT_NE(list.find(kept[0]), std::string::npos) << list;
  for (const char* name : {"29990101-000000-line.bin", "29990102-000000-line.bin"})
    EXPECT_NE(err.find("tms370-cli: backups: left out " + folder + "/" + name + ": "), std::string::npos) << err;
  // A folder write would refuse is refused here too, with nothing listed.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(run_bare("backups > list"), 1);
  EXPECT_NE(err.find("another user's folder, or others may write in it"), std::string::npos) << err;
  EXPECT_EQ(text_of(read_file(dir.file("list"))), "");
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  // Another user's link on the way to the folder: a write makes nothing where it points.
  fs::create_directory(dir.file("theirs"));
  fs::create_symlink(dir.file("theirs"), dir.file("other-state"));
  ASSERT_EQ(lchown(dir.file("other-state").c_str(), 65534, 65534), 0);
  std::string saved = state;
  state = dir.file("other-state");
  EXPECT_EQ(run("write new.bin"), 1);
  EXPECT_NE(err.find("a link of another user on the way"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir.file("theirs/tms370"))) << "a folder was made through the link";
  EXPECT_EQ(run_bare("backups"), 1);
  EXPECT_NE(err.find("a link of another user on the way"), std::string::npos) << err;
  state = saved;
}

// The many-boards recipe of doc/cli.md, as it stands there, on two boards of which one fails:
// the failed one is named and the run fails.
TEST_F(cli_board, the_many_boards_recipe_names_a_failed_board_and_fails) {
  std::ifstream in(std::string(TMS370_SOURCE_DIR) + "/doc/cli.md");
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = doc.find("    ls /dev/serial/by-id/usb-FTDI_* | xargs");
  ASSERT_NE(at, std::string::npos) << "the recipe is not in doc/cli.md";
  size_t end = doc.find("\n\n", at);
  std::string recipe = doc.substr(at, end - at);
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t k = recipe.find(from); k != std::string::npos; k = recipe.find(from, k + to.size())) recipe.replace(k, from.size(), to);
  };
  std::string good = dir.file("good"), bad = dir.file("bad");
  replace("ls /dev/serial/by-id/usb-FTDI_*", "printf '%s\\n' " + sh_quote(good) + " " + sh_quote(bad));
  replace("tms370-cli", cli);
  replace("firmware/eeprom.bin", "new.bin");
  write_file(dir.file("new.bin"), pattern(512, 8));
  target_proc one(target_bin, good, {});
  target_proc two(target_bin, bad, {"--bad-echo", "1E10:2"});
  int st = run_shell("{ " + recipe + "; } > said; echo $? > status");
  (void)st;
  EXPECT_NE(wait_file(dir.file("status")), "0\n") << "a failed board passed unseen:\n" << recipe;
  std::string said = text_of(read_file(dir.file("said")));
  EXPECT_EQ(said, "FAILED: " + bad + "\n") << recipe;
}

// A firmware file's backup is the cells it touches, in Intel HEX, read once (and that read is
// what --changed-only compares with): writing the backup back restores those cells and no
// others. A raw FILE, or a --backup FILE of raw form, keeps the whole EEPROM.
TEST_F(cli_board, a_firmware_file_keeps_the_cells_it_touches_and_writing_them_back_undoes_it) {
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem, "--log", log});
  uint8_t cells[2] = {0x11, 0x22};
  std::string hex = write_ihex(0x1F40, cells, 2);
  uint8_t far[1] = {0x33};
  std::string second = write_ihex(0x1E07, far, 1);
  hex = second.substr(0, second.rfind(':')) + hex;  // two runs, one end record
  write_file(dir.file("patch.hex"), std::vector<unsigned char>(hex.begin(), hex.end()));
  ASSERT_EQ(run("-q --changed-only write patch.hex"), 0) << err;
  auto frames = read_file(log);
  size_t reads = 0, writes = 0;
  for (size_t i = 0; i + 3 < frames.size(); i += 4) (frames[i + 3] == 0x0F ? reads : writes)++;
  EXPECT_EQ(reads, 3u) << "only the cells the file touches are read";
  EXPECT_EQ(writes, 3u);
  auto kept = backups_in(state);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs::path(kept[0]).extension(), ".hex") << kept[0];
  ASSERT_EQ(run_bare("backups > list"), 0) << err;
  EXPECT_NE(text_of(read_file(dir.file("list"))).find(kept[0]), std::string::npos);
  // The undo: the backup written back; the board holds what it held, every other cell untouched.
  ASSERT_EQ(run("-q --no-backup write " + sh_quote(kept[0])), 0) << err;
  size_t undo_writes = 0;
  frames = read_file(log);
  for (size_t i = 4 * (reads + writes); i + 3 < frames.size(); i += 4) undo_writes += frames[i + 3] == 0xF0;
  EXPECT_EQ(undo_writes, 3u) << "the undo writes exactly the cells kept";
  target->stop();
  EXPECT_EQ(read_file(mem), memory);
  // A --backup FILE of raw form keeps the whole EEPROM, as before.
  target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem});
  ASSERT_EQ(run("-q --backup whole.bin write patch.hex"), 0) << err;
  EXPECT_EQ(read_file(dir.file("whole.bin")), slice(memory, 0x1E00, 0x1FFF));
}
// --changed-only compares each cell of a run with the board's old value of that same cell: a run
// at 0x1F00 setting 00 over FF is written, though the EEPROM's first cells hold 00 already.
TEST_F(cli_board, changed_only_compares_each_cell_with_its_own_old_value) {
  for (int a = 0x1E00; a < 0x1E04; ++a) memory[static_cast<size_t>(a)] = 0x00;
  for (int a = 0x1F00; a < 0x1F04; ++a) memory[static_cast<size_t>(a)] = 0xFF;
  write_file(mem, memory);
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem, "--log", log});
  uint8_t zeros[4] = {0, 0, 0, 0};
  std::string hex = write_ihex(0x1F00, zeros, 4);
  write_file(dir.file("zeros.hex"), std::vector<unsigned char>(hex.begin(), hex.end()));
  ASSERT_EQ(run("-q --changed-only write zeros.hex"), 0) << err;  // the backup's read is what is compared with
  auto frames = read_file(log);
  std::vector<int> written;
  for (size_t i = 0; i + 3 < frames.size(); i += 4)
    if (frames[i + 3] == 0xF0) written.push_back(frames[i] << 8 | frames[i + 1]);
  EXPECT_EQ(written, (std::vector<int>{0x1F00, 0x1F01, 0x1F02, 0x1F03}));
  EXPECT_EQ(backups_in(state).size(), 1u);
  target->stop();
  auto now = read_file(mem);
  for (int a = 0x1F00; a < 0x1F04; ++a) EXPECT_EQ(now[static_cast<size_t>(a)], 0x00) << std::hex << a;
}

// A raw image through a pipe, read one byte past what is used to tell a longer one: 513 bytes
// are said to be more than 512, as a file of that length is.
TEST_F(cli_board, a_raw_stream_past_512_bytes_is_said_as_a_file_is) {
  target_proc target(target_bin, line, {"--memory", mem});
  for (const char* format : {"--format raw ", ""}) {
    for (int n : {513, 600}) {
      EXPECT_EQ(run_shell("head -c " + std::to_string(n) + " /dev/zero | " + cli + " --line " + sh_quote(line) + " " + format +
                          "--no-backup write -"),
                0)
          << err;
      EXPECT_NE(err.find("tms370-cli: warning: standard input is more than 512 bytes, not 512"), std::string::npos)
          << format << n << ": " << err;
    }
  }
}

// The line's name in the trace's header is outside text: escaped, so that no name can forge a
// row of the trace.
TEST_F(cli_board, a_hostile_line_name_cannot_forge_a_row_of_the_trace) {
  target_proc target(target_bin, line, {"--memory", mem});
  std::string hostile = dir.file("l\n     0.000001 > 1E");
  ASSERT_EQ(symlink(line.c_str(), hostile.c_str()), 0);
  ASSERT_EQ(run_bare("-q --line " + sh_quote(hostile) + " --trace t.log read eeprom x.bin"), 0) << err;
  std::string t = text_of(read_file(dir.file("t.log")));
  std::string first = t.substr(0, t.find('\n'));
  EXPECT_EQ(first.rfind("# 0.000000 tms370-cli trace 1: line " + dir.file("l\\n     0.000001 > 1E") + ", 9600 8N1, ", 0), 0u)
      << first;
  // Rows of bytes sent: the read's 2048, none more.
  size_t sent = 0;
  for (size_t at = 0; (at = t.find("\n ", at)) != std::string::npos; ++at)
    if (t.compare(t.find_first_not_of(' ', at + 1), 0, "") == 0 && t.find(" > ", at) < t.find('\n', at + 1)) ++sent;
  EXPECT_EQ(sent, 2048u) << "a row was forged";
}
}  // namespace

