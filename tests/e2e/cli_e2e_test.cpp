// tms370-cli against tms370-target on a pseudo-terminal: reads, writes and verifies, the files
// they leave, the frames they send, every fault of the target, a cancel, the usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli/image_formats.h"
#include "support/bytes.h"
#include "support/cli_rig.h"
#include "support/line_calls.h"
#include "support/target_proc.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {
using namespace std::chrono_literals;
using cli_e2e = cli_rig;

std::string text_of_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(cli_e2e, reads_of_both_ranges_equal_the_target_memory) {
  target_proc target(target_bin, line, {"--memory", mem});
  ASSERT_EQ(run("read eeprom eeprom.bin"), 0) << err;
  // Both ends of slice are inclusive: 0x1E00 to 0x1FFF is 512 bytes, and 0x1E00 to 0xFFFF below is
  // 57856.
  EXPECT_EQ(read_file(dir.file("eeprom.bin")), slice(memory, 0x1E00, 0x1FFF));
  EXPECT_NE(err.find("read 512 bytes 0x1E00-0x1FFF in "), std::string::npos) << err;
  ASSERT_EQ(run("--quiet read all all.bin"), 0) << err;
  EXPECT_EQ(read_file(dir.file("all.bin")), slice(memory, 0x1E00, 0xFFFF));
  EXPECT_EQ(err, "");
}

TEST_F(cli_e2e, a_read_to_standard_output_goes_through_a_pipe) {
  target_proc target(target_bin, line, {"--memory", mem});
  // A pipeline ends with the status of its last command, here cat, so the comparison of the bytes
  // is what proves the read.
  ASSERT_EQ(run("--quiet read eeprom - | cat > piped.bin"), 0) << err;
  EXPECT_EQ(read_file(dir.file("piped.bin")), slice(memory, 0x1E00, 0x1FFF));
}

TEST_F(cli_e2e, a_write_lands_in_the_target_and_verifies_from_standard_input) {
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem});
  auto image = pattern(300, 77);  // shorter than the EEPROM: the rest is written as 0x00
  write_file(dir.file("image.bin"), image);
  ASSERT_EQ(run("write image.bin"), 0) << err;
  EXPECT_NE(err.find("wrote 512 bytes 0x1E00-0x1FFF in "), std::string::npos) << err;
  // The same 300-byte image is padded again on the way in, so the verify covers all 512 cells and
  // not just those the file has.
  ASSERT_EQ(run("verify - < image.bin"), 0) << err;
  EXPECT_NE(err.find("verified 512 bytes"), std::string::npos) << err;
  // The target is stopped before its memory file is read, so the comparison sees the state after
  // the last frame.
  target->stop();
  auto after = read_file(mem);
  // Repeats the padding the write is expected to do: 300 bytes of the image, then 212 zeros. The
  // two slices below show that nothing on either side of the EEPROM changed.
  image.resize(512, 0x00);
  EXPECT_EQ(slice(after, 0x1E00, 0x1FFF), image);
  EXPECT_EQ(slice(after, 0, 0x1DFF), slice(memory, 0, 0x1DFF));
  EXPECT_EQ(slice(after, 0x2000, 0xFFFF), slice(memory, 0x2000, 0xFFFF));
}

// A raw FILE is what its descriptor gives from where it stands, not what its size says: standard
// input part-way through a file, and a /proc file, whose size says 0 while it has content.
TEST_F(cli_e2e, a_raw_file_is_taken_at_the_bytes_it_gives) {
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem});
  auto image = pattern(512, 21);
  write_file(dir.file("image.bin"), image);
  ASSERT_EQ(run_shell("{ dd bs=500 count=1 of=/dev/null status=none; " + cli + " --line " + sh_quote(line) +
                      " --no-backup write -; } < image.bin"),
            0)
      << err;
  EXPECT_NE(err.find("tms370-cli: warning: standard input is 12 bytes, not 512; the rest is taken as 0x00"), std::string::npos)
      << err;
  EXPECT_NE(err.find("wrote 512 bytes"), std::string::npos) << err;
  std::string version = text_of_file("/proc/version");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(run("verify /proc/version"), 1);
  EXPECT_EQ(err.find("empty"), std::string::npos) << err;
  EXPECT_NE(err.find("/proc/version is " + std::to_string(version.size()) + " bytes, not 512"), std::string::npos) << err;
  target->stop();
  std::vector<unsigned char> want(image.begin() + 500, image.end());
  want.resize(512, 0x00);
  EXPECT_EQ(slice(read_file(mem), 0x1E00, 0x1FFF), want);
}

TEST_F(cli_e2e, a_verify_of_a_changed_file_names_the_count_and_the_first_difference) {
  target_proc target(target_bin, line, {"--memory", mem});
  struct verify_case {
    std::vector<size_t> changed;  // offsets into the EEPROM
    const char* count;
  };
  // The first cell and the last count as much as any other.
  const verify_case cases[] = {{{0x100, 0x101, 0x1F0}, "3 bytes differ"}, {{0x1FF}, "1 byte differs"}, {{0x000}, "1 byte differs"}};
  for (const verify_case& c : cases) {
    auto image = slice(memory, 0x1E00, 0x1FFF);
    for (size_t k : c.changed) image[k] ^= 0x5A;
    write_file(dir.file("changed.bin"), image);
    EXPECT_EQ(run("verify changed.bin"), 1);
    char want[128];
    std::snprintf(want, sizeof want, "tms370-cli: verify: %s, the first at 0x%04zX (file 0x%02X, target 0x%02X)\n", c.count,
                  0x1E00 + c.changed[0], image[c.changed[0]], memory[0x1E00 + c.changed[0]]);
    EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
  }
}

// Finding the differences takes a read of all 512 cells; just the two that differ are then
// written, which leaves 510 unchanged. The log is cut into frames of four bytes: address high,
// address low, data, and 0x0F for a read or 0xF0 for a write.
TEST_F(cli_e2e, changed_only_sends_write_frames_for_the_cells_that_differ_alone) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  auto image = slice(memory, 0x1E00, 0x1FFF);
  image[0x005] ^= 0xFF;
  image[0x1FF] ^= 0x01;
  write_file(dir.file("changed.bin"), image);
  ASSERT_EQ(run("--changed-only write changed.bin"), 0) << err;
  EXPECT_NE(err.find("wrote 2 of 512 bytes 0x1E00-0x1FFF (510 unchanged)"), std::string::npos) << err;
  auto frames = read_file(log);
  // The loop below reads frames[i + 3], so the log must hold whole frames before it is cut up.
  ASSERT_EQ(frames.size() % 4, 0u);
  std::vector<std::vector<unsigned char>> writes;
  size_t reads = 0;
  for (size_t i = 0; i < frames.size(); i += 4) {
    if (frames[i + 3] == 0xF0) writes.push_back({frames.begin() + long(i), frames.begin() + long(i) + 4});
    else if (frames[i + 3] == 0x0F) ++reads;
  }
  EXPECT_EQ(reads, 512u);
  // Offset 0x005 is cell 0x1E05 and offset 0x1FF is cell 0x1FFF. The comparison also requires the
  // writes to come in rising address order.
  EXPECT_EQ(writes, (std::vector<std::vector<unsigned char>>{{0x1E, 0x05, image[0x005], 0xF0},
                                                             {0x1F, 0xFF, image[0x1FF], 0xF0}}));
  EXPECT_EQ(run("--quiet verify changed.bin"), 0) << err;
}

// Each row starts a target with one fault and checks the message, the hint and the output file. In
// the bad echo rows the number behind the colon counts the bytes of a frame from 1: 1E05:2 spoils
// the low address byte, so 0x05 comes back as 0x06, and 1E07:3 spoils the data byte, where 0xFF
// wraps to 0x00.
TEST_F(cli_e2e, each_fault_of_the_target_fails_with_its_address_and_leaves_the_file) {
  struct fault_case {
    std::vector<std::string> target_args;
    std::string command;
    std::string message;  // behind "tms370-cli: LINE: "
    bool cut;             // the frame was cut part-way: the reset hint is said
  };
  write_file(dir.file("image.bin"), pattern(512, 9));
  auto image = pattern(512, 9);
  char readback[96];
  // A stuck cell keeps its old value, so the read-back gives what memory held at 0x1F00. Such a
  // frame has run to its end, which is why these rows expect no reset hint.
  std::snprintf(readback, sizeof readback, "0x1F00: wrote 0x%02X, read back 0x%02X", image[0x100], memory[0x1F00]);
  const fault_case cases[] = {
      {{"--bad-echo", "1E05:2"}, "read eeprom out.bin", "0x1E05: sent 0x05, answer 0x06", true},
      {{"--bad-echo", "1E07:3"}, "read eeprom out.bin", "0x1E07: sent 0xFF, answer 0x00", true},
      {{"--bad-echo", "1E07:3"}, "write image.bin", "0x1E07: sent 0xFF, answer 0x00", true},  // the backup's read
      {{"--stuck", "1F00"}, "write image.bin", readback, false},
      {{"--stuck", "1F00"}, "--changed-only write image.bin", readback, false},
      {{"--silent-from", "1E05"}, "--timeout 300 read eeprom out.bin", "0x1E05: no answer within 300 ms", true},
  };
  for (const fault_case& c : cases) {
    std::vector<std::string> args = {"--memory", mem};
    args.insert(args.end(), c.target_args.begin(), c.target_args.end());
    // A target of its own for each row, since the row before may have left its loader in the
    // middle of a frame.
    target_proc target(target_bin, line, args);
    // Three known bytes stand in the output file beforehand, so a partial image, a truncated file
    // and an untouched one can be told apart.
    write_file(dir.file("out.bin"), {1, 2, 3});
    EXPECT_EQ(run(c.command), 1) << c.command;
    EXPECT_NE(err.find("tms370-cli: " + line + ": " + c.message + "\n"), std::string::npos) << c.message << "\n" << err;
    // Tested both ways: the hint must be there after a cut frame and must be absent after a whole
    // one.
    EXPECT_EQ(err.find("loader may now be out of step") != std::string::npos, c.cut) << err;
    EXPECT_EQ(read_file(dir.file("out.bin")), (std::vector<unsigned char>{1, 2, 3})) << c.command;
  }
}

// The wait for an answer is the line's own read, a tenth of a second at a time; the limit still
// ends when it is due, never sooner and not at the next tenth: measured in the trace, from the
// byte that got no answer to the row that says so.
TEST_F(cli_e2e, a_time_limit_ends_when_it_is_due) {
  for (int limit_ms : {60, 230}) {
    target_proc target(target_bin, line, {"--memory", mem, "--silent-from", "1E01"});
    std::filesystem::remove(dir.file("t.log"));
    EXPECT_EQ(run("-q --timeout " + std::to_string(limit_ms) + " --trace t.log read eeprom out.bin"), 1);
    auto t = read_file(dir.file("t.log"));
    std::string text(t.begin(), t.end());
    std::smatch sent, ended;
    ASSERT_TRUE(std::regex_search(text, sent, std::regex("\\n +([0-9.]+) > 1E  0x1E01 1/4\\n"))) << text;
    ASSERT_TRUE(std::regex_search(text, ended, std::regex("\\n# ([0-9.]+) no answer within"))) << text;
    double waited_ms = 1000 * (std::stod(ended[1]) - std::stod(sent[1]));
    EXPECT_GE(waited_ms, limit_ms) << text;
    EXPECT_LT(waited_ms, limit_ms + 45) << "the limit ended late\n" << text;
  }
}

// A silent second of waiting costs the device's own reads, a tenth of a second each, and no
// sleep of the program's own beside them: the system calls on the line counted by strace.
TEST_F(cli_e2e, a_silent_wait_is_the_lines_own_read_a_tenth_at_a_time) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  target_proc target(target_bin, line, {"--memory", mem, "--silent-from", "1E00"});
  // (LeakSanitizer cannot run under ptrace; the leak check is the other tests'.)
  int st = std::system(("cd " + sh_quote(dir.path()) + " && ASAN_OPTIONS=detect_leaks=0 strace -f -o calls -e trace=openat,read,poll,ppoll " +
                        cli + " -q --line " + sh_quote(line) + " --timeout 1000 read eeprom out.bin 2> /dev/null")
                           .c_str());
  EXPECT_EQ(WEXITSTATUS(st), 1);
  std::string calls = text_of_file(dir.file("calls"));
  line_calls c = count_line_calls(calls, line);
  ASSERT_TRUE(c.found) << calls;
  EXPECT_GE(c.reads, 5) << calls;
  EXPECT_LE(c.reads, 15) << calls;
  EXPECT_LE(c.sleeps, 2) << "the wait slept beside the reads\n" << calls;
}

TEST_F(cli_e2e, ctrl_c_during_a_paced_read_ends_by_the_signal_and_leaves_the_file) {
  target_proc target(target_bin, line, {"--memory", mem, "--pace"});
  write_file(dir.file("out.bin"), {7, 7, 7});
  for (int sig : {SIGINT, SIGTERM}) {
    kill(target.pid(), SIGUSR2);  // the cancel before left the loader somewhere in a frame
    // Gives the target time to act on the signal before the next run sends its first byte.
    std::this_thread::sleep_for(100ms);
    // The program is started directly, without a shell between, so that pid is its own: the signal
    // reaches it and waitpid reports how it ended.
    pid_t pid = fork();
    if (pid == 0) {
      int e = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(e, 2);
      execl(cli.c_str(), cli.c_str(), "--quiet", "--line", line.c_str(), "read", "eeprom", "out.bin",
            static_cast<char*>(nullptr));
      // Reached just when execl fails. _exit leaves without running the exit handlers and buffers
      // that the child shares with the test program.
      _exit(127);
    }
    // At 9600 8N1 a byte takes ten bits, so 2048 bytes sent and 2048 answered last about 4.3 s.
    // The signal therefore lands well inside the transfer.
    std::this_thread::sleep_for(1s);  // a quarter of the read
    kill(pid, sig);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // The program must die by the signal itself and not exit with a number, so that a calling
    // shell can tell a cancel from a failure.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "status " << st;
    // Where the frame was cut, and the hint, even with --quiet: the loader is mid-frame.
    std::string said = wait_file(dir.file("err"));
    // regex_match has to cover the whole text, so these two lines are all that may be said. The
    // cut may fall on any byte of a frame within 0x1E00 to 0x1FFF, hence the loose address and the
    // 1 to 4.
    EXPECT_TRUE(std::regex_match(said, std::regex("tms370-cli: interrupted at 0x1[EF][0-9A-F]{2} [1-4]/4\ntms370-cli: the "
                                                  "target's loader may now be out of step; reset it before the next transfer\n")))
        << said;
    // A cancelled read must not have touched the file of that name.
    EXPECT_EQ(read_file(dir.file("out.bin")), (std::vector<unsigned char>{7, 7, 7}));
  }
}

TEST_F(cli_e2e, file_is_what_the_shell_means_by_it) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  auto eeprom = slice(memory, 0x1E00, 0x1FFF);
  // A size limit: an ordinary write error, the old file kept, no temporary file left.
  write_file(dir.file("old.bin"), {1, 2, 3});
  // (Its messages go through a pipe: under the limit, a regular file takes no byte at all.)
  EXPECT_EQ(run("--quiet read eeprom old.bin && ( ulimit -f 0; " + cli + " --quiet --line " + line +
                " read eeprom old.bin; echo status $? >&2 ) 2>&1 | cat >&2"),
            0);
  EXPECT_NE(err.find("tms370-cli: old.bin: File too large\nstatus 1\n"), std::string::npos) << err;
  EXPECT_EQ(read_file(dir.file("old.bin")), eeprom) << "the first read, before the limit";
  // A FIFO without a reader: refused before the first frame.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto logged = read_file(log).size();
  EXPECT_EQ(run("--quiet read eeprom fifo"), 1);
  EXPECT_NE(err.find("tms370-cli: fifo: No such device or address"), std::string::npos) << err;
  EXPECT_EQ(read_file(log).size(), logged) << "frames were sent";
  // ... and with one, the bytes go into it. The reader is there first, as the refusal asks of a
  // user: this end is open before the cli starts, so the order is certain, and a cli that never
  // wrote leaves it at end-of-file at once rather than waiting.
  int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(run("--quiet read eeprom fifo"), 0) << err;
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  std::vector<unsigned char> from_fifo(1024);
  size_t got = 0;
  for (ssize_t n; (n = ::read(reader, from_fifo.data() + got, from_fifo.size() - got)) > 0;) got += static_cast<size_t>(n);
  ::close(reader);
  from_fifo.resize(got);
  EXPECT_EQ(from_fifo, eeprom);
  write_file(dir.file("from-fifo"), from_fifo);
  // A pipe from the shell is read as a stream.
  EXPECT_EQ(run("--quiet verify /dev/fd/3 3< from-fifo"), 0) << err;
  std::string bash = "bash -c " + sh_quote(cli + " --quiet --line " + line + " verify <(cat from-fifo)");
  EXPECT_EQ(run("--quiet read eeprom /dev/null && " + bash), 0) << err;
  // Standard output by its name, appended to as the shell opened it.
  write_file(dir.file("out"), {'>'});
  EXPECT_EQ(run("--quiet read eeprom /dev/stdout >> out"), 0) << err;
  auto out = read_file(dir.file("out"));
  ASSERT_EQ(out.size(), 513u);
  EXPECT_EQ(out[0], '>');
  // What is no file is refused, and nothing is left behind.
  std::filesystem::create_directory(dir.file("d"));
  EXPECT_EQ(run("--quiet read eeprom d"), 1);
  EXPECT_NE(err.find("tms370-cli: d: Is a directory"), std::string::npos) << err;
  EXPECT_EQ(run("--quiet read eeprom ''"), 2);
  // The line's own device is no FILE, by whatever name: nothing is sent, nothing written to it.
  const std::filesystem::path device = std::filesystem::read_symlink(line);
  for (const std::string& file : {line, device.string(), (device.parent_path() / ".." / "pts" / device.filename()).string()}) {
    size_t logged = read_file(log).size();
    EXPECT_EQ(run("-q read eeprom " + sh_quote(file)), 1) << file;
    EXPECT_NE(err.find("the line to the target, not a file"), std::string::npos) << file << ": " << err;
    EXPECT_EQ(read_file(log).size(), logged) << file << ": frames were sent";
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tms370-"), std::string::npos) << e.path();
}

TEST_F(cli_e2e, a_target_gone_during_a_read_is_named_with_its_address_and_reason) {
  auto target = std::make_unique<target_proc>(target_bin, line, std::vector<std::string>{"--memory", mem, "--pace"});
  pid_t pid = fork();
  if (pid == 0) {
    int e = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    // A timeout of 0 switches the time limit off, so a loss that went unnoticed would hang the
    // wait below and could not pass as a timeout.
    execl(cli.c_str(), cli.c_str(), "--quiet", "--timeout", "0", "--line", line.c_str(), "--trace", "gone.log", "read",
          "eeprom", "out.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(1s);
  // One second into a paced read, so that the line vanishes while a frame is under way.
  target->kill_now();
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);  // with no time limit, only the gone line can end it
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  err = wait_file(dir.file("err"));
  // Input/output error is what a pseudo-terminal's slave side gives once its master side is
  // closed. The address is left open because the moment of the kill is not exact.
  EXPECT_TRUE(std::regex_search(err, std::regex("^tms370-cli: " + line + ": 0x1[EF][0-9A-F]{2}: the line went away \\(Input/output error\\)\n")))
      << err;
  EXPECT_NE(err.find("reconnect"), std::string::npos) << err;
  // A line that is gone calls for reconnecting, so the reset hint of the cut-frame failures must
  // not appear beside it.
  EXPECT_EQ(err.find("out of step"), std::string::npos) << err;
  EXPECT_FALSE(file_exists(dir.file("out.bin")));
  auto t = read_file(dir.file("gone.log"));
  // The trace gives more than the message does: the byte within the frame as well as the address.
  EXPECT_TRUE(std::regex_search(std::string(t.begin(), t.end()),
                                std::regex("# [0-9.]+ the line went away \\(Input/output error\\) at 0x1[EF][0-9A-F]{2} [1-4]/4 on " + line + "\n")))
      << std::string(t.begin(), t.end()).substr(t.size() > 400 ? t.size() - 400 : 0);
}

TEST_F(cli_e2e, a_byte_that_came_unasked_is_in_the_trace) {
  // The extra byte belongs to cell 0x1E01 but is noticed one frame later, when something already
  // waits before 0x1E02's first byte has been sent. The run fails, and the trace tells why.
  target_proc target(target_bin, line, {"--memory", mem, "--unasked", "1E01:5A"});
  EXPECT_EQ(run("-q --trace t.log read eeprom out.bin"), 1);
  auto t = read_file(dir.file("t.log"));
  std::string text(t.begin(), t.end());
  EXPECT_NE(text.find("a byte waits unasked as the frame for 0x1E02 begins"), std::string::npos) << text;
}

TEST_F(cli_e2e, options_and_standard_streams_as_the_shell_tools_have_them) {
  target_proc target(target_bin, line, {"--memory", mem});
  auto eeprom = slice(memory, 0x1E00, 0x1FFF);
  // --line=VALUE, options after the words, "--" before a FILE that starts with "-".
  std::string in_dir = "cd " + sh_quote(dir.path()) + " && ";
  EXPECT_EQ(std::system((in_dir + cli + " --line=" + line + " -q read eeprom eq.bin").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("eq.bin")), eeprom);
  EXPECT_EQ(run("read eeprom -- -dash.bin -q"), 2) << "-q after -- is a word";
  EXPECT_EQ(run("-q read eeprom -- -dash.bin"), 0) << err;
  EXPECT_EQ(read_file(dir.file("-dash.bin")), eeprom);
  EXPECT_EQ(run("read eeprom plain.bin --qui"), 0) << err;
  EXPECT_EQ(read_file(dir.file("plain.bin")), eeprom);
  // No serial lines: said on standard error, status 1, nothing on standard output.
  std::filesystem::create_directory(dir.file("no-sys"));
  EXPECT_EQ(run_shell("TMS370_TEST_SYSFS=" + sh_quote(dir.file("no-sys")) + " " + cli + " lines > lines.out"), 1);
  EXPECT_EQ(err, "tms370-cli: no serial lines found\n");
  EXPECT_TRUE(read_file(dir.file("lines.out")).empty());
  // --l is --line (no option of the tests' stands beside it); an empty --line is no line at all.
  EXPECT_EQ(std::system((in_dir + cli + " --l " + line + " -q read eeprom short.bin").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("short.bin")), eeprom);
  EXPECT_EQ(run_bare("--line= -q read eeprom none.bin"), 2);
  EXPECT_EQ(err, "tms370-cli: --line wants a line: a device, COMn or sim\nTry 'tms370-cli --help' for more information.\n");
  EXPECT_FALSE(file_exists(dir.file("none.bin")));
  // Closed standard streams: none lends its number to the line, and writing to one is an error.
  EXPECT_EQ(run("-q read eeprom in-closed.bin <&-"), 0) << err;
  EXPECT_EQ(read_file(dir.file("in-closed.bin")), eeprom);
  EXPECT_EQ(run("-q read eeprom - >&-"), 1);
  EXPECT_NE(err.find("tms370-cli: standard output: Bad file descriptor"), std::string::npos) << err;
  // A full device takes the image into the stream's buffer, and refuses it only when that is
  // flushed: still an error, said as the stream's.
  EXPECT_EQ(run("-q read eeprom - > /dev/full"), 1);
  EXPECT_EQ(err, "tms370-cli: standard output: No space left on device\n");
  EXPECT_EQ(run("-q verify - <&-"), 1);
  EXPECT_NE(err.find("tms370-cli: standard input: Bad file descriptor"), std::string::npos) << err;
  EXPECT_EQ(std::system((in_dir + cli + " -q --line " + line + " read eeprom err-closed.bin 2>&-").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("err-closed.bin")), eeprom);
  // An empty FILE sends nothing; one of another length is used with a warning.
  write_file(dir.file("empty.bin"), {});
  for (const char* cmd : {"write empty.bin", "verify empty.bin", "--changed-only write empty.bin", "verify - < empty.bin"}) {
    EXPECT_EQ(run(cmd), 1) << cmd;
    EXPECT_NE(err.find("empty; nothing is sent"), std::string::npos) << cmd << ": " << err;
  }
  EXPECT_NE(err.find("tms370-cli: standard input: empty"), std::string::npos) << err;
  write_file(dir.file("short.bin"), std::vector<unsigned char>(eeprom.begin(), eeprom.begin() + 300));
  EXPECT_EQ(run("verify short.bin"), 1);
  EXPECT_NE(err.find("tms370-cli: warning: short.bin is 300 bytes, not 512; the rest is taken as 0x00"), std::string::npos) << err;
  EXPECT_EQ(run("-q verify short.bin"), 1);
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
}

// In a 40-column pane the bar stays on its one row for the whole read, then is cleared.
TEST_F(cli_e2e, the_bar_fits_a_narrow_terminal_on_one_row) {
  SKIP_WITHOUT_TMUX();
  target_proc target(target_bin, line, {"--memory", mem, "--pace"});
  // The status file marks the end of the read, and the sleep behind it keeps the pane open for the
  // last look at the screen. The pane is 40 columns by 10 rows.
  tmux_session t(dir.path(), cli + " --line " + line + " read eeprom out.bin; echo $? > status; sleep 60", 40, 10);
  int looks = 0, drawn = 0;
  // The limit of 400 looks, each followed by 20 ms, ends the loop after some eight seconds or more
  // even if the status file never appears.
  while (!file_exists(dir.file("status")) && looks < 400) {
    auto rows = t.screen();
    ++looks;
    if (!rows.empty() && rows[0].find("/512") != std::string::npos) ++drawn;
    // A bar too long for the pane would wrap and leave text below row 1. The closing summary may
    // wrap itself, since its fixed part already fills 32 of the 40 columns, so the check stops at
    // that line.
    for (size_t r = 1; r < rows.size(); ++r) {
      if (rows[r].rfind("read 512 bytes", 0) == 0) break;
      EXPECT_EQ(rows[r], "") << "row " << r + 1 << " at look " << looks << ":\n" << t.dump();
    }
    // One bad look is enough; going on would repeat the same failure with a screen dump for each
    // look.
    if (::testing::Test::HasFailure()) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(wait_file(dir.file("status")), "0\n");
  // Blank rows prove nothing if the bar was never on the screen, so it must have been seen in more
  // than ten looks.
  EXPECT_GT(drawn, 10) << "the bar was hardly seen";
  // The summary stands on the bar's own row, which means the bar was cleared and its row used
  // again.
  EXPECT_EQ(t.screen()[0].rfind("read 512 bytes 0x1E00-0x1FFF in ", 0), 0u) << t.dump();
}

// Intel HEX and S-records, with srec_cat as the judge: what tms370-cli writes it reads back as
// the target's memory, what it writes tms370-cli takes exactly, and what is broken is refused
// before the first frame.
TEST_F(cli_e2e, hex_and_s_records_agree_with_srec_cat) {
  if (std::system("command -v srec_cat > /dev/null") != 0) GTEST_SKIP() << "no srec_cat (Debian: srecord)";
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  auto eeprom = slice(memory, 0x1E00, 0x1FFF);
  // One read whose format is taken from the file's ending. The field last is the final address of
  // the range, inclusive, as slice takes it.
  struct read_case {
    const char *file, *range, *srec_format;
    size_t last;
  } reads[] = {
      {"e.hex", "eeprom", "-intel", 0x1FFF}, {"e.s19", "eeprom", "-motorola", 0x1FFF},
      {"e.s28", "eeprom", "-motorola", 0x1FFF}, {"a.s37", "all", "-motorola", 0xFFFF}, {"e.ihx", "eeprom", "-intel", 0x1FFF},
  };
  for (const read_case& c : reads) {
    ASSERT_EQ(run(std::string("-q read ") + c.range + " " + c.file), 0) << err;
    // The records carry real addresses, and a binary file starts at address 0. Moving them down by
    // 0x1E00 puts the first cell at the start of back.bin, without 7680 bytes in front of it.
    std::string back = std::string("srec_cat ") + c.file + " " + c.srec_format + " -offset -0x1E00 -o back.bin -binary";
    ASSERT_EQ(std::system(("cd " + sh_quote(dir.path()) + " && " + back).c_str()), 0) << c.file;
    EXPECT_EQ(read_file(dir.file("back.bin")), slice(memory, 0x1E00, c.last)) << c.file;
    EXPECT_EQ(run(std::string("-q verify ") + c.file), 0) << c.file << ": " << err;
  }
  // Written by srec_cat: HEX with 04 records, S-records with S0 and S5; only those cells go out.
  write_file(dir.file("patch.bin"), {0xDE, 0xAD, 0xBE, 0xEF});
  // The address length forces an extended address record into the HEX file; the header and the
  // data count give the S-record file its S0 and S5.
  std::string make = "cd " + sh_quote(dir.path()) +
                     " && srec_cat patch.bin -binary -offset 0x1F10 -o patch.hex -intel -address-length=4"
                     " && srec_cat patch.bin -binary -offset 0x1E20 -o patch.s19 -motorola -header=patch -enable=data_count";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Makes sure that the tool did write these record types, since otherwise the runs below would
  // pass without meeting them.
  EXPECT_NE(wait_file(dir.file("patch.hex")).find(":02000004"), std::string::npos);
  EXPECT_NE(wait_file(dir.file("patch.s19")).find("S5"), std::string::npos);
  for (auto [file, range] : {std::pair{"patch.hex", "0x1F10-0x1F13"}, std::pair{"patch.s19", "0x1E20-0x1E23"}}) {
    size_t logged = read_file(log).size();
    ASSERT_EQ(run(std::string("--no-backup write ") + file), 0) << err;
    EXPECT_NE(err.find(std::string("wrote 4 of 512 cells ") + range + " in "), std::string::npos) << err;
    // Four cells at four bytes a frame add 16 bytes to the log. The run has --no-backup, so no
    // read frames are mixed in.
    EXPECT_EQ(read_file(log).size(), logged + 4 * 4 * 1) << "one write frame a cell, no more";
  }
  target.stop();
  auto after = read_file(mem);
  EXPECT_EQ(slice(after, 0x1F10, 0x1F13), (std::vector<unsigned char>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(slice(after, 0x1E20, 0x1E23), (std::vector<unsigned char>{0xDE, 0xAD, 0xBE, 0xEF}));
  // Cells 0x1E24 to 0x1F0F lie between the two patches. Records say which cells they hold, so the
  // zero padding of a raw image must not happen here.
  EXPECT_EQ(slice(after, 0x1E24, 0x1F0F), slice(memory, 0x1E24, 0x1F0F)) << "holes are left as they are";
}

TEST_F(cli_e2e, a_broken_hex_or_a_cell_outside_the_eeprom_sends_nothing) {
  if (std::system("command -v srec_cat > /dev/null") != 0) GTEST_SKIP() << "no srec_cat (Debian: srecord)";
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  write_file(dir.file("patch.bin"), {1, 2, 3, 4});
  std::string make = "cd " + sh_quote(dir.path()) +
                     " && srec_cat patch.bin -binary -offset 0x1F00 -o good.hex -intel"
                     " && sed '1s/..$/00/' good.hex > broken.hex"
                     " && srec_cat patch.bin -binary -offset 0x2000 -o outside.hex -intel"
                     " && : > empty.hex && echo ':00000001FF' > nodata.hex"
                     " && cat good.hex good.hex > joined.hex && head -n 1 good.hex > cut.hex"
                     " && truncate -s 100M huge.hex";
  ASSERT_EQ(std::system(make.c_str()), 0);
  struct refusal {
    const char *command, *says;
  } cases[] = {
      {"write broken.hex", "tms370-cli: broken.hex: line 1: bad checksum"},
      {"write outside.hex", "tms370-cli: outside.hex: line 2: 0x2000 is outside 0x1E00..0x1FFF"},
      {"verify nodata.hex", "tms370-cli: nodata.hex: empty (no data records); nothing is sent"},
      {"--changed-only write empty.hex", "tms370-cli: empty.hex: empty (no data records); nothing is sent"},
      {"--format=elf write good.hex", "tms370-cli: --format: raw, ihex or srec, not elf"},
      {"write joined.hex", "tms370-cli: joined.hex: line 4: a record after the end record (two files joined?)"},
      {"verify cut.hex", "tms370-cli: cut.hex: no end record (a file cut short?)"},
      {"write huge.hex", "tms370-cli: huge.hex: larger than 64 MiB; not a HEX or S-record image of this target"},
  };
  for (const refusal& c : cases) {
    size_t logged = read_file(log).size();
    // Any non-zero status will do, because the unknown format is a usage error while the other
    // rows fail over the file's contents.
    EXPECT_NE(run(c.command), 0) << c.command;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.command << ": " << err;
    EXPECT_EQ(read_file(log).size(), logged) << c.command << ": frames were sent";
  }
  // verify takes cells from anywhere in 0x1E00..0xFFFF; --format names the format of "-".
  EXPECT_EQ(run("--format ihex verify - < outside.hex"), 1);
  // Cells at 0x2000 are refused for a write but accepted for a verify, so this run gets as far as
  // the comparison and fails there.
  EXPECT_NE(err.find("verify: "), std::string::npos) << err;
}

// A HEX file far past what a cut at some size would keep whole: its second half is read too, so
// a verify against a target that differs there fails.
TEST_F(cli_e2e, a_long_hex_file_is_read_whole) {
  target_proc target(target_bin, line, {"--memory", mem});
  auto half = [](uint32_t first, uint8_t seed) { return write_ihex(first, pattern(256, seed).data(), 256); };
  std::string first = half(0x1E00, 0), second = half(0x1F00, 9);
  // The end record ":00000001FF" with its newline is 12 characters. It has to go, since the
  // records of the second half follow and a record behind the end record is refused.
  first.resize(first.size() - 12);  // its end record
  std::string text = first;
  // Each filler row is 16 bytes, so reaching 17 MiB takes over a million appends. Reserving 18 MiB
  // first avoids growing the string again and again.
  text.reserve(18u << 20);
  while (text.size() < (17u << 20)) text += ":020000040000FA\n";  // harmless: the same base again
  text += second;
  write_file(dir.file("long.hex"), std::vector<unsigned char>(text.begin(), text.end()));
  auto eeprom = pattern(256, 0);
  // The first 256 cells match the file and the rest are zero, so the first difference is at
  // 0x1F00. A reader that stopped early would see no difference there.
  eeprom.resize(512, 0x00);
  write_file(dir.file("first.bin"), eeprom);
  ASSERT_EQ(run("--quiet write first.bin"), 0) << err;  // the EEPROM now differs from the file's second half
  EXPECT_EQ(run("verify long.hex"), 1);
  EXPECT_NE(err.find("0x1F00"), std::string::npos) << err;
}

// The trace: every byte with its frame, the events, appended run after run; whole after a
// failure and after a signal.
TEST_F(cli_e2e, a_trace_holds_every_byte_and_the_failure_and_is_appended_to) {
  target_proc target(target_bin, line, {"--memory", mem, "--silent-from", "1E02"});
  write_file(dir.file("image.bin"), pattern(512, 1));
  EXPECT_EQ(run("-q --timeout 200 --trace t.log read eeprom out.bin"), 1);
  // The target still runs and no longer answers, so this second run times out on its very first
  // byte. It appends to the same trace.
  EXPECT_EQ(run("-q --timeout 200 --trace=t.log verify image.bin"), 1);  // the loader stays silent
  std::string t;
  for (unsigned char c : read_file(dir.file("t.log"))) t += static_cast<char>(c);
  std::regex header("^# 0\\.000000 tms370-cli trace 1: line .*, 9600 8N1, 20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$");
  std::regex sent("^ +[0-9]+\\.[0-9]{6} > [0-9A-F]{2}  0x[0-9A-F]{4} [1-4]/4$");
  std::regex received("^ +[0-9]+\\.[0-9]{6} < [0-9A-F]{2}$");
  std::regex event("^# [0-9]+\\.[0-9]{6} .+$");
  std::istringstream in(t);
  std::string row;
  int headers = 0, sends = 0, answers = 0;
  while (std::getline(in, row)) {
    // The header is tried first because it fits the general event shape too, and would otherwise
    // be accepted without being counted.
    if (std::regex_match(row, header)) ++headers;
    else if (std::regex_match(row, sent)) ++sends;
    else if (std::regex_match(row, received)) ++answers;
    else EXPECT_TRUE(std::regex_match(row, event)) << "a row of no known shape: " << row;
    if (std::regex_match(row, sent)) {
      EXPECT_EQ(row.find(" > "), 13u) << "fixed columns: " << row;
    }
  }
  EXPECT_EQ(headers, 2) << t;
  // The read sends 2 x 4 bytes and then one that gets no answer; the verify sends one more, which
  // makes 10. The eight answers all belong to the first two frames.
  EXPECT_EQ(sends, 2 * 4 + 1 + 1) << "two frames and the first byte of the silent third; one byte of the verify\n" << t;
  EXPECT_EQ(answers, 2 * 4) << t;
  // The failure must follow directly on the byte that went unanswered, with the same address and
  // place in the frame.
  EXPECT_TRUE(std::regex_search(t, std::regex("> 1E  0x1E02 1/4\n# [0-9.]+ no answer within 200 ms at 0x1E02 1/4 on " + line + "\n"))) << t;
  EXPECT_NE(t.find("the target's loader may now be out of step"), std::string::npos);
  EXPECT_NE(t.find("read eeprom out.bin: failed"), std::string::npos);
  // A trace into a pipe whose reader has gone: said once, and the transfer's status stands.
  ASSERT_EQ(mkfifo(dir.file("tfifo").c_str(), 0600), 0);
  // The no-op command opens the FIFO for reading and closes it at once, so the writer meets a
  // broken pipe. wait $! returns the status of the program in the background, which must be an
  // ordinary exit and not a death by SIGPIPE.
  EXPECT_EQ(run("-q --trace - verify image.bin > tfifo & : < tfifo; wait $!"), 1) << err;
  EXPECT_NE(err.find("trace -: Broken pipe; the trace is cut short"), std::string::npos) << err;
  // The image and the trace would be mixed in one stream, so the pair is refused as a usage error.
  EXPECT_EQ(run("--trace - read eeprom -"), 2);
  EXPECT_NE(err.find("--trace - and read to - both want standard output"), std::string::npos) << err;
  std::filesystem::create_directory(dir.file("d"));
  EXPECT_EQ(run("--trace d read eeprom out.bin"), 1);
  EXPECT_NE(err.find("tms370-cli: --trace: d: Is a directory"), std::string::npos) << err;
}

TEST_F(cli_e2e, a_trace_is_written_out_when_a_signal_ends_the_program) {
  target_proc target(target_bin, line, {"--memory", mem, "--pace"});
  for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
    // A trace is appended to, so the old one is removed; otherwise the checks on the first row
    // would meet the row of the signal before.
    std::remove(dir.file("t.log").c_str());
    // The run before was killed in mid-frame, so the target is signalled to get back in step, then
    // given a moment to do so.
    kill(target.pid(), SIGUSR2);
    std::this_thread::sleep_for(100ms);
    pid_t pid = fork();
    if (pid == 0) {
      execl(cli.c_str(), cli.c_str(), "-q", "--line", line.c_str(), "--trace", "t.log", "read", "eeprom", "out.bin",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(700ms);
    kill(pid, sig);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
    auto t = read_file(dir.file("t.log"));
    std::string text(t.begin(), t.end());
    EXPECT_EQ(text.rfind("# 0.000000 tms370-cli trace 1:", 0), 0u) << text.substr(0, 200);
    // At 9600 8N1 some 670 bytes pass in 700 ms, each with a row of its own. The bound of 200
    // leaves room for a slow start.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 200) << "a part of a paced read";
    // The file must end with a complete row, whichever moment the signal chose.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(std::regex_search(text, std::regex("\n# [0-9]+\\.[0-9]{6} ended by SIG(TERM|HUP|USR1)\n$")))
        << text.substr(text.size() - 100);
  }
}

// A trace that cannot be kept fails the run, and the image is saved all the same; a trace FILE
// that is FILE itself, by any name, is refused before the first frame; a reader that stops
// reading stalls the end until Ctrl-C, which says the trace was cut. The last line says how the
// run ended.
TEST_F(cli_e2e, a_trace_never_mixes_with_the_image_and_never_passes_quietly) {
  target_proc target(target_bin, line, {"--memory", mem, "--log", log});
  EXPECT_EQ(run("-q --trace /dev/full read eeprom out.bin"), 1);
  EXPECT_EQ(err, "tms370-cli: trace /dev/full: No space left on device; the trace is cut short\n");
  EXPECT_EQ(read_file(dir.file("out.bin")), slice(memory, 0x1E00, 0x1FFF));
  ASSERT_EQ(run("-q --trace t.log read eeprom out.bin"), 0) << err;
  std::string t = wait_file(dir.file("t.log"));
  EXPECT_TRUE(std::regex_search(t, std::regex("\n# [0-9.]+ ended: done\n$"))) << t.substr(t.size() - 200);
  ASSERT_EQ(symlink("out.bin", dir.file("alias.bin").c_str()), 0);
  struct mixed {
    const char* args;
    const char* says;
  } cases[] = {
      {"--trace same.bin read eeprom same.bin", "tms370-cli: --trace same.bin is FILE same.bin itself"},
      {"--trace alias.bin write out.bin", "tms370-cli: --trace alias.bin is FILE out.bin itself"},
      {"--trace /dev/stdout read eeprom - > o.bin", "tms370-cli: --trace /dev/stdout is FILE standard output itself"},
      {"--trace /dev/stdout verify - < out.bin > o.bin", ""},  // another stream: no mix
      {"--trace out.bin verify out.bin", "tms370-cli: --trace out.bin is FILE out.bin itself"},
      {"--trace tb.log --backup tb.log write out.bin", "tms370-cli: --trace tb.log is the --backup file itself"},
  };
  for (const mixed& c : cases) {
    size_t logged = read_file(log).size();
    int st = run(c.args);
    if (*c.says) {
      EXPECT_EQ(st, 2) << c.args << ": " << err;
      EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
      EXPECT_EQ(read_file(log).size(), logged) << c.args << ": frames were sent";
    } else {
      EXPECT_EQ(st, 0) << c.args << ": " << err;
    }
  }
  EXPECT_EQ(read_file(dir.file("out.bin")), slice(memory, 0x1E00, 0x1FFF));
  EXPECT_FALSE(file_exists(dir.file("same.bin"))) << "nothing made at a name refused";
  EXPECT_FALSE(file_exists(dir.file("tb.log"))) << "nothing made at a name refused";
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tms370-"), std::string::npos) << e.path();
  // A line that does not open leaves no trace behind.
  EXPECT_EQ(run_bare("--line " + sh_quote(dir.file("no-such-line")) + " --trace gone.log read eeprom o2.bin"), 1);
  EXPECT_FALSE(file_exists(dir.file("gone.log"))) << "a trace made for a line that failed";
  // A FIFO whose reader never reads: the cli waits at the end, Ctrl-C ends it and says so.
  ASSERT_EQ(mkfifo(dir.file("tfifo").c_str(), 0600), 0);
  int keep_open = ::open(dir.file("tfifo").c_str(), O_RDWR);
  ASSERT_GE(keep_open, 0);
  std::remove(dir.file("err").c_str());
  pid_t pid = fork();
  if (pid == 0) {
    int e = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    execl(cli.c_str(), cli.c_str(), "-q", "--line", line.c_str(), "--trace", "tfifo", "read", "eeprom", "fifo.bin",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && !file_exists(dir.file("fifo.bin")); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(file_exists(dir.file("fifo.bin"))) << "the read is saved before the trace is written";
  std::this_thread::sleep_for(300ms);
  int st = 0;
  EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "it waits for the reader";
  kill(pid, SIGINT);
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
  EXPECT_EQ(wait_file(dir.file("err")), "tms370-cli: trace tfifo: Resource temporarily unavailable; the trace is cut short\n");
  ::close(keep_open);
}

// A FILE name from outside reaches the terminal with its controls escaped: it sets no title.
TEST_F(cli_e2e, outside_names_are_printed_escaped) {
  // The doubled backslashes leave the escapes for the shell's printf to turn into real control
  // bytes, so the program receives a raw ESC and BEL in the name.
  EXPECT_EQ(run("--line sim read eeprom \"$(printf '/x/\\033]2;OWNED\\007')\""), 1);
  EXPECT_EQ(err, "tms370-cli: /x/\\e]2;OWNED\\x07: No such file or directory\n");
  EXPECT_EQ(run("--line \"$(printf '/dev/no\\nline')\" read eeprom out.bin"), 1);
  EXPECT_EQ(err.find("/dev/no\nline"), std::string::npos) << err;
  EXPECT_NE(err.find("/dev/no\\nline"), std::string::npos) << err;
}

// Every path that prints outside text, fed hostile strings (a title's escape, a bell, a
// reversed-text control): what reaches the terminal holds none of them raw.
TEST(cli_usage, hostile_strings_reach_no_terminal_raw_on_any_path) {
  temp_dir dir;
  const std::string target = TMS370_TARGET_BIN;
  const std::string h = "\"$(printf 'x\\033]2;PWN\\007\\342\\200\\256y')\"";  // ESC ] 2 ; PWN BEL U+202E
  const std::string commands[] = {
      cli + " " + h,                                   // an unknown command
      cli + " --format " + h + " write x",             // a format
      cli + " --timeout " + h + " read eeprom x",      // a number
      cli + " --" + h,                                 // an unknown option
      cli + " --line sim read eeprom /nonexistent/" + h,  // a FILE
      cli + " --line /nonexistent/" + h + " read eeprom x",  // a line
      cli + " --line sim --trace /nonexistent/" + h + " read eeprom x",  // a trace FILE
      target + " " + h,                                // tms370-target's unexpected word
      target + " --stuck " + h,                        // and a value
      target + " --log /nonexistent/" + h,             // and a file
      target + " --replay /nonexistent/" + h,
  };
  for (const std::string& c : commands) {
    int status = std::system(("exec 2> err; timeout 10 " + c + " > out").c_str());
    EXPECT_NE(status, 0) << c;  // each is refused
    std::string said = wait_file(dir.file("err")) + wait_file(dir.file("out"));
    EXPECT_FALSE(said.empty()) << c;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << c << ": " << said;
    EXPECT_EQ(said.find('\x07'), std::string::npos) << c << ": " << said;
    EXPECT_EQ(said.find("\xe2\x80\xae"), std::string::npos) << c << ": " << said;
    EXPECT_NE(said.find("\\e]2;PWN\\x07\\u202Ey"), std::string::npos) << c << ": " << said;
  }
}

TEST(cli_usage, help_and_version_go_to_standard_output_and_a_failed_write_is_an_error) {
  temp_dir dir;
  for (const char* what : {"--help", "-h", "--version", "-V"}) {
    EXPECT_EQ(WEXITSTATUS(std::system((cli + " " + what + " > out").c_str())), 0) << what;
    EXPECT_NE(wait_file(dir.file("out")), "") << what;
    // Output is buffered, so a full device may show up no earlier than the final flush. The status
    // must still report it.
    EXPECT_EQ(WEXITSTATUS(std::system((cli + " " + what + " > /dev/full 2> err").c_str())), 1) << what;
    EXPECT_EQ(wait_file(dir.file("err")), "tms370-cli: standard output: No space left on device\n") << what;
    // Each message file is removed after use, so that the next check cannot read the text of an
    // earlier run.
    std::remove(dir.file("err").c_str());
    EXPECT_EQ(WEXITSTATUS(std::system((cli + " " + what + " >&- 2> err").c_str())), 1) << what;
    EXPECT_EQ(wait_file(dir.file("err")), "tms370-cli: standard output: Bad file descriptor\n") << what;
    std::remove(dir.file("err").c_str());
  }
}

TEST(cli_usage, lines_that_are_no_serial_device_are_said_as_such) {
  temp_dir dir;
  struct row {
    std::string args, says;
  } rows[] = {
      {"--line /dev/ptmx", "/dev/ptmx: a pseudo-terminal's master side, not a serial device\nGive --line a serial device (or "
                           "sim); tms370-cli lines lists the serial lines there are."},
      {"--line COM0", "COM0: there is no COM0; COM1 is the first port"},
      {"--line /dev/null", "/dev/null: not a serial device\nGive --line a serial device (or sim); tms370-cli lines lists "
                           "the serial lines there are."},
      // A COM name is said as typed, then the device it means.
      {"--line COM17", "COM17 (/dev/ttyS16): "},
  };
  for (const row& r : rows) {
    std::string cmd = cli + " " + r.args + " read eeprom x.bin 2> err < /dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << r.args;
    EXPECT_NE(wait_file(dir.file("err")).find("tms370-cli: " + r.says), std::string::npos) << wait_file(dir.file("err"));
    std::remove(dir.file("err").c_str());
  }
  EXPECT_EQ(WEXITSTATUS(std::system(("TMS370_LINE=/dev/ptmx " + cli + " read eeprom x.bin 2> err").c_str())), 1);
  EXPECT_NE(wait_file(dir.file("err")).find("Set TMS370_LINE to a serial device"), std::string::npos);
}

// As the GNU tools: one line that says what was wrong, then where the help is; status 2.
TEST(cli_usage, usage_errors_give_status_2_one_line_and_the_way_to_the_help) {
  temp_dir dir;
  for (const char* args : {"", "read", "read rom x.bin", "read eeprom", "write", "verify a b", "--timeout abc read eeprom x",
                           "--timeout ' 5' read eeprom x", "--timeout +5 read eeprom x", "--timeout -0 read eeprom x",
                           "--bogus read eeprom x", "--changed-only verify x", "erase", "--no-backup read eeprom x",
                           "--format elf write x", "--line", "-Z"}) {
    std::string cmd = cli + " " + args + " > out 2> err";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << args;
    std::string err = wait_file(dir.file("err"));
    EXPECT_TRUE(std::regex_match(err, std::regex("tms370-cli: [^\n]+\nTry 'tms370-cli --help' for more information[.]\n")))
        << args << ": " << err;
    EXPECT_EQ(wait_file(dir.file("out")), "") << args;
  }
  EXPECT_EQ(WEXITSTATUS(std::system((cli + " --help > help").c_str())), 0);
  EXPECT_EQ(wait_file(dir.file("help")).rfind("Usage: tms370-cli [OPTION]... read eeprom|all FILE\n  or:  tms370-cli", 0), 0u);
  EXPECT_EQ(WEXITSTATUS(std::system((cli + " --version > version").c_str())), 0);
  std::string version = wait_file(dir.file("version"));
  EXPECT_EQ(version.rfind("tms370-cli (tms370) ", 0), 0u) << version;
  EXPECT_NE(version.find("\nCopyright (C) 2026 The tms370 authors.\nLicense MIT"), std::string::npos) << version;
}

TEST(cli_usage, a_line_that_cannot_be_opened_says_why) {
  temp_dir dir;
  std::string cmd = cli + " --line /nonexistent/tty read eeprom x.bin 2> err";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  EXPECT_NE(wait_file(dir.file("err")).find("tms370-cli: /nonexistent/tty: No such file or directory"), std::string::npos);
  // A line that fails to open must not leave an empty output file that could pass for a finished
  // read.
  EXPECT_FALSE(file_exists(dir.file("x.bin")));
}
}  // namespace
