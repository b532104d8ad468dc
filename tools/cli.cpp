// tms370-cli: the transfers of tms370 without the menu, for scripts and production lines. The
// frames are exactly tms370's; where tms370 waits for ESC, this waits --timeout for each answer.
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/platform.h"
#include "cli/script_console.h"
#include "driver/open_line.h"
#include "image/file_rules.h"
#include "image/transfer.h"
#include "link/uart.h"

namespace {
using clock_type = std::chrono::steady_clock;

const char usage_text[] =
    "usage: tms370-cli [--line LINE] [--timeout MS] [--quiet] read eeprom|all FILE\n"
    "       tms370-cli [--line LINE] [--timeout MS] [--quiet] [--changed-only] write FILE\n"
    "       tms370-cli [--line LINE] [--timeout MS] [--quiet] verify FILE\n"
    "       tms370-cli --help | --version\n"
    "\n"
    "Reads a TMS370's memory into FILE, writes FILE into its EEPROM, or compares the two, over\n"
    "the target's serial loader, with the frames of tms370.\n"
    "\n"
    "  read eeprom FILE   0x1E00..0x1FFF (512 bytes) into FILE\n"
    "  read all FILE      0x1E00..0xFFFF (57,856 bytes) into FILE\n"
    "  write FILE         the first 512 bytes of FILE (0x00 where it is shorter) into\n"
    "                     0x1E00..0x1FFF, each byte echoed and read back\n"
    "  verify FILE        reads the EEPROM and compares it with FILE's first 512 bytes\n"
    "  --line LINE        as TMS370_LINE, which it overrides: sim, ports, COM1..COMn or a\n"
    "                     serial device (unset: COM1)\n"
    "  --timeout MS       how long to wait for each answer (default 1000; 0 waits for ever)\n"
    "  --changed-only     with write: read each cell first and write only those that differ\n"
    "  --quiet            no progress bar and no summary line\n"
    "\n"
    "FILE - is standard output for read, standard input for write and verify. A read replaces\n"
    "FILE in one step, only once every address has been read. Exit status: 0 done, 1 the\n"
    "transfer, the verify or a file failed, 2 a usage error.\n";

// Both ends belong to the range: 0x1FFF - 0x1E00 + 1 = 512, which must stay equal to eeprom_size
// because the buffers are sized by it.
constexpr uint16_t adr_st = 0x1E00, eeprom_end = 0x1FFF, memory_end = 0xFFFF;
constexpr size_t eeprom_size = 512;

// line_set tells an empty --line from none at all; range is filled only for read.
struct options {
  std::string line;
  bool line_set = false;
  long timeout_ms = 1000;
  bool quiet = false, changed_only = false;
  std::string command, range, file;
};

// Leaves with status 2. It is called only from parse, before the line is opened, so there is
// nothing to hand back.
[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "tms370-cli: %s\n\n%s", what.c_str(), usage_text);
  std::exit(2);
}

// Options and plain words may come in any order: the words are collected first and judged after
// the loop, when the command is known.
options parse(int argc, char** argv) {
  options o;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see "500" of "--timeout
    // 500" as a word of its own.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " wants a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(usage_text, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("tms370-cli %s\n", TMS370_VERSION);
      std::exit(0);
    } else if (a == "--line") {
      o.line = value();
      o.line_set = true;
    } else if (a == "--timeout") {
      std::string v = value();
      char* end = nullptr;
      // strtol reports overflow only through errno and never clears it, so it is set to 0 first.
      // *end refuses trailing text such as "10ms", and the empty check a value without digits that
      // would otherwise pass as 0.
      errno = 0;
      o.timeout_ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || errno || o.timeout_ms < 0 || o.timeout_ms > 3'600'000)
        usage_error("--timeout: not a number of milliseconds from 0 to 3600000: " + v);
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--changed-only") {
      o.changed_only = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      usage_error("unknown option " + a);
    } else {
      // A lone "-" lands here as well, as FILE for a standard stream.
      words.push_back(a);
    }
  }
  if (words.empty()) usage_error("no command");
  o.command = words[0];
  if (o.command == "read") {
    // The command itself is counted: "read eeprom FILE" is three words, while write and verify
    // have two.
    if (words.size() != 3 || (words[1] != "eeprom" && words[1] != "all")) usage_error("read wants eeprom or all, and FILE");
    if (words[2].empty()) usage_error("FILE is empty");
    o.range = words[1];
    o.file = words[2];
  } else if (o.command == "write" || o.command == "verify") {
    if (words.size() != 2) usage_error(o.command + " wants FILE");
    if (words[1].empty()) usage_error("FILE is empty");
    o.file = words[1];
  } else {
    usage_error("unknown command " + o.command);
  }
  if (o.changed_only && o.command != "write") usage_error("--changed-only goes with write");
  return o;
}

// The progress bar on standard error: done, total, percent, address, time left. A cancel clears
// it too (on_cancel).
volatile sig_atomic_t bar_shown = 0;
// Called before anything else is printed, so that a message does not run into the bar. The flag
// makes a second call do nothing.
void clear_bar() {
  if (!bar_shown) return;
  std::fputs(bar_clear, stderr);
  bar_shown = 0;
}

// It counts the addresses itself: --changed-only feeds one bar from many one-address transfers.
class progress_bar final : public transfer_observer {
 public:
  progress_bar(bool shown, uint32_t total) : shown_(shown), total_(total), start_(clock_type::now()) {}
  // The two counts passed in are ignored in favour of done_, which must go up even when nothing is
  // drawn.
  void address_done(uint16_t adr, uint32_t, uint32_t) override {
    ++done_;
    if (!shown_) return;
    auto now = clock_type::now();
    // Drawn at most every 200 ms, except for the last address, so that the bar always ends at
    // 100%.
    if (done_ != total_ && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    double pct = 100.0 * done_ / total_;
    // Assumes the pace so far goes on: 128 of 512 done after 2 s leaves 2 * 384 / 128 = 6 s. done_
    // is at least 1 here, so the division holds.
    double left = std::chrono::duration<double>(now - start_).count() * (total_ - done_) / done_;
    // Twenty marks of 5% each: 25% fills five.
    int filled = static_cast<int>(pct / 5);
    char bar[21];
    for (int i = 0; i < 20; ++i) bar[i] = i < filled ? '#' : '.';
    bar[20] = 0;
    // The carriage return draws over the previous bar, and the escape at the end erases what a
    // longer one left behind.
    std::fprintf(stderr, "\r[%s] %u/%u %3.0f%% 0x%04X %d:%02d left\x1b[K", bar, done_, total_, pct, adr,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    bar_shown = 1;
  }

 private:
  bool shown_;
  uint32_t total_;
  uint32_t done_ = 0;
  clock_type::time_point start_, drawn_{};
};

// One transfer at a time goes through here: what failed, said with its address.
struct session {
  const options& o;
  script_console& con;
  watched_port& port;

  // new_transfer() comes before each transfer, and a failure is reported here, so callers only
  // have to return 1.
  transfer_result run(transfer_kind kind, uint16_t first, uint16_t last, uint8_t* buf, progress_bar& bar) {
    port.new_transfer();
    transfer_result r = transfer(kind, first, last, buf, &bar);
    if (!r.ok) report(r.failed_at);
    return r;
  }
  void report(uint16_t adr) {
    clear_bar();
    char msg[160];
    // Asked first, because after a timeout there is no answer to the last byte that could be
    // shown.
    if (con.timed_out()) {
      std::snprintf(msg, sizeof msg, "0x%04X: no answer within %ld ms", adr, o.timeout_ms);
    } else if (port.position() == 4 && port.last_sent() == 0xF0) {
      // Position 4 with 0xF0 sent is taken as the read-back of a write; the byte written is the
      // one sent at position 3 of the same frame.
      std::snprintf(msg, sizeof msg, "0x%04X: wrote 0x%02X, read back 0x%02X", adr, port.sent_at(3), port.last_answer());
    } else {
      std::snprintf(msg, sizeof msg, "0x%04X: sent 0x%02X, answer 0x%02X", adr, port.last_sent(), port.last_answer());
    }
    std::fprintf(stderr, "tms370-cli: %s\n", msg);
    // Said once: the first failure ends the program.
    std::fputs("tms370-cli: the target's loader may now be out of step; reset it before the next transfer\n", stderr);
  }
};

// FILE's first 512 bytes (0x00 where it is shorter); a device, a FIFO or a pipe is read as a
// stream, and "-" is standard input.
bool load_image_file(const std::string& name, std::vector<uint8_t>& out) {
  uint64_t length = 0;
  file_result r = load_file(name == "-" ? "/dev/stdin" : name, eeprom_size, true, out, length);
  if (r.why) {
    std::fprintf(stderr, "tms370-cli: %s\n", r.why.message().c_str());
    return false;
  }
  // A file of 100 bytes gets 412 zeros. Callers index all 512 bytes without a check and rely on
  // this size.
  out.resize(eeprom_size, 0x00);  // what the file lacks is written as 0x00
  return true;
}

double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

int do_read(const options& o, session& s) {
  uint16_t last = o.range == "eeprom" ? eeprom_end : memory_end;
  // Both ends count: 0xFFFF - 0x1E00 + 1 = 57,856 bytes, and 512 for the EEPROM.
  size_t size = size_t{last} - adr_st + 1;
  // Where the bytes go is settled before the first frame: a FIFO without a reader, a
  // directory or a folder that refuses the file are found out now, not after the read.
  save_target out;
  if (o.file != "-") {
    if (fault f = plan_save(o.file, out)) {
      std::fprintf(stderr, "tms370-cli: %s\n", f.message().c_str());
      return 1;
    }
  }
  std::vector<uint8_t> buf(size);
  // The bar needs a terminal on standard error, so a log file gets no control characters.
  progress_bar bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(size));
  auto t0 = clock_type::now();
  // The whole range is held in memory until the last address is in; a failed transfer returns
  // here, before any byte goes to FILE or standard output.
  if (!s.run(transfer_kind::read, adr_st, last, buf.data(), bar).ok) return 1;
  clear_bar();
  if (o.file == "-") {
    // fwrite may only fill the buffer, so an error such as a full disk can first show in fflush;
    // both are checked.
    if (std::fwrite(buf.data(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(errno));
      return 1;
    }
  } else {
    file_result r = save_file(out, buf.data(), size);
    if (r.why) {
      std::fprintf(stderr, "tms370-cli: %s\n", r.why.message().c_str());
      return 1;
    }
  }
  // The summary goes to standard error, since standard output may be carrying the image.
  if (!o.quiet) std::fprintf(stderr, "read %zu bytes 0x%04X-0x%04X in %.1f s\n", size, adr_st, last, since(t0));
  return 0;
}

int do_write(const options& o, session& s) {
  std::vector<uint8_t> want;
  // FILE is loaded before the first frame, so one that cannot be read leaves the target untouched.
  if (!load_image_file(o.file, want)) return 1;
  auto t0 = clock_type::now();
  progress_bar bar(!o.quiet && stderr_is_terminal(), eeprom_size);
  size_t written = eeprom_size;
  if (!o.changed_only) {
    // transfer() takes a buffer it may change, so it works on a copy of want.
    std::vector<uint8_t> buf = want;
    if (!s.run(transfer_kind::write, adr_st, eeprom_end, buf.data(), bar).ok) return 1;
  } else {
    // Every cell read first; only the cells that differ are written, each still read back.
    std::vector<uint8_t> have(eeprom_size);
    // The first pass has a hidden bar of its own: counted on the shown one, it would use up all
    // 512 steps before the writing starts.
    progress_bar quiet_bar(false, eeprom_size);
    if (!s.run(transfer_kind::read, adr_st, eeprom_end, have.data(), quiet_bar).ok) return 1;
    // From here on it counts only the cells really written: with 3 that differ the summary says 3
    // of 512, 509 unchanged.
    written = 0;
    for (size_t k = 0; k < eeprom_size; ++k) {
      uint16_t a = static_cast<uint16_t>(adr_st + k);
      if (have[k] != want[k]) {
        uint8_t byte = want[k];
        // Each cell is a transfer of its own. A failure stops here with the earlier cells already
        // written and the later ones as they were; another run with --changed-only passes over
        // those that now match.
        if (!s.run(transfer_kind::write, a, a, &byte, bar).ok) return 1;
        ++written;
      } else {
        // A cell left alone still moves the bar, which would otherwise never reach its total; the
        // zeros are arguments it ignores.
        bar.address_done(a, 0, 0);
      }
    }
  }
  clear_bar();
  if (!o.quiet) {
    if (o.changed_only)
      std::fprintf(stderr, "wrote %zu of %zu bytes 0x%04X-0x%04X (%zu unchanged) in %.1f s\n", written, eeprom_size,
                   adr_st, eeprom_end, eeprom_size - written, since(t0));
    else
      std::fprintf(stderr, "wrote %zu bytes 0x%04X-0x%04X in %.1f s\n", eeprom_size, adr_st, eeprom_end, since(t0));
  }
  return 0;
}

// Only reads the target. The comparison starts after the whole EEPROM is in, so a failed transfer
// is never reported as a difference.
int do_verify(const options& o, session& s) {
  std::vector<uint8_t> want;
  if (!load_image_file(o.file, want)) return 1;
  auto t0 = clock_type::now();
  std::vector<uint8_t> have(eeprom_size);
  progress_bar bar(!o.quiet && stderr_is_terminal(), eeprom_size);
  if (!s.run(transfer_kind::read, adr_st, eeprom_end, have.data(), bar).ok) return 1;
  clear_bar();
  size_t differ = 0, first = 0;
  for (size_t k = 0; k < eeprom_size; ++k) {
    if (have[k] == want[k]) continue;
    // The old value of differ is tested, so only the first mismatch sets first, while each one is
    // counted.
    if (differ++ == 0) first = k;
  }
  // With cells 0x10 and 0x20 different, it says that 2 bytes differ, the first at 0x1E10. --quiet
  // does not silence this, as it is the result.
  if (differ) {
    std::fprintf(stderr, "tms370-cli: verify: %zu byte%s differ%s, the first at 0x%04zX (file 0x%02X, target 0x%02X)\n",
                 differ, differ == 1 ? "" : "s", differ == 1 ? "s" : "", adr_st + first, want[first], have[first]);
    return 1;
  }
  if (!o.quiet) std::fprintf(stderr, "verified %zu bytes 0x%04X-0x%04X in %.1f s\n", eeprom_size, adr_st, eeprom_end, since(t0));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  options o = parse(argc, argv);
  // Set before any image byte goes through standard input or output.
  binary_stdio();
  // Every way out from here on hands back what was changed outside (driver settings, the bar's
  // line, a temporary file).
  on_cancel(&bar_shown);
  // Declared before the line and the port, which are both given it, so it is destroyed after them.
  script_console con{std::chrono::milliseconds(o.timeout_ms)};
  wired_line line;
  // --line wins even when it is empty. With neither it nor the variable set, value is null and
  // open_line chooses.
  const char* value = o.line_set ? o.line.c_str() : std::getenv("TMS370_LINE");
  if (fault f = open_line(value, con, line)) {
    std::fprintf(stderr, "tms370-cli: %s\n", f.message().c_str());
    return 1;
  }
  // Wraps the io that line owns or points to, so line must outlive it.
  watched_port port(*line.io, con);
  // init_com() and transfer() are passed neither console nor port, so both are registered before
  // either is called.
  set_console(&con);
  set_ports(&port);
  // Must come before the commands below, which are the first to open FILE.
  if (line.device.size()) keep_out_of_files(line.device);
  init_com();
  session s{o, con, port};
  if (o.command == "read") return do_read(o, s);
  if (o.command == "write") return do_write(o, s);
  // parse lets only three commands through, so what is left is verify.
  return do_verify(o, s);
}
