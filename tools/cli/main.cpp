// tms370-cli: the transfers of tms370 without the menu, for scripts and production lines. The
// frames are exactly tms370's; where tms370 waits for ESC, this waits --timeout for each answer.
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include "cli/file_format.h"
#include "cli/lines.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/backups.h"
#include "cli/batch_console.h"
#include "cli/time_limit.h"
#include "common/escaped.h"
#include "common/std_streams.h"
#include "common/target_memory.h"
#include "link/trace.h"
#include "link/time_left.h"
#include "shared/options.h"
#include "wiring/open_line.h"
#include "wiring/open_trace.h"
#include "image/file_rules.h"
#include "link/transfer.h"
#include "link/uart.h"

namespace {
using clock_type = std::chrono::steady_clock;

const char usage_text[] =
    "Usage: tms370-cli [OPTION]... read eeprom|all FILE\n"
    "  or:  tms370-cli [OPTION]... [--changed-only] [--backup FILE|--no-backup] write FILE\n"
    "  or:  tms370-cli [OPTION]... verify FILE\n"
    "  or:  tms370-cli lines|backups\n"
    "  or:  tms370-cli -h|--help | -V|--version\n"
    "\n"
    "Reads a TMS370's memory into FILE, writes FILE into its EEPROM, or compares the two, over\n"
    "the target's serial loader, with the frames of tms370.\n"
    "\n"
    "  read eeprom FILE   0x1E00..0x1FFF (512 bytes) into FILE\n"
    "  read all FILE      0x1E00..0xFFFF (57,856 bytes) into FILE\n"
    "  write FILE         the first 512 bytes of FILE (0x00 where it is shorter) into\n"
    "                     0x1E00..0x1FFF, each byte echoed and read back; the EEPROM is\n"
    "                     read first and kept as a backup (see backups)\n"
    "  verify FILE        reads the EEPROM and compares it with FILE's first 512 bytes\n"
    "  lines              the serial lines present, the name to give --line first; no port\n"
    "                     is opened\n"
    "  backups            the backups kept by write, newest first (time, line, path)\n"
    "  --line LINE        as TMS370_LINE, which it overrides: sim, ports, COM1..COMn or a\n"
    "                     serial device (unset: COM1)\n"
    "  --timeout MS       how long to wait for each answer (default 1000; 0 waits for ever)\n"
    "  --changed-only     with write: read each cell first and write only those that differ\n"
    "  --backup FILE      with write: keep the EEPROM's old contents in FILE instead\n"
    "  --no-backup        with write: keep no backup (boards of known contents)\n"
    "  --trace FILE       append every byte over the line, and its events, to FILE\n"
    "  --format FORMAT    raw, ihex or srec; unset: by FILE's ending (.hex .ihx Intel HEX,\n"
    "                     .s19 .s28 .s37 .srec .mot S-records, anything else raw; a raw FILE\n"
    "                     by default that holds HEX or S-record text is refused). In HEX and\n"
    "                     S-records addresses are the target's: write and verify take the\n"
    "                     cells the file holds\n"
    "  -q, --quiet        no progress bar, no summary line, no warnings\n"
    "  -h, --help         this text;  -V, --version  the version\n"
    "\n"
    "FILE - is standard output for read, standard input for write and verify. A read writes\n"
    "FILE only once every address has been read. Options may stand before or after the\n"
    "words; -- ends them. Exit status: 0 done, 1 the transfer, the verify or a file failed,\n"
    "2 a usage error.\n";

constexpr uint16_t adr_st = image_start;
constexpr size_t eeprom_bytes = eeprom_size;  // the EEPROM's size as a count of bytes

struct options {
  std::string line;
  bool line_set = false;
  long timeout_ms = 1000;
  bool quiet = false, changed_only = false, no_backup = false;
  std::string backup;  // --backup FILE
  std::string command, range, file;
  std::string format_name;  // --format, when given
  line_roots roots;  // where lines looks (a test hands in trees of its own)
  std::string trace;                          // --trace FILE
  std::unique_ptr<file_format> format;  // chosen once, from --format or FILE's ending
};

// One line that says what was wrong (an argument in it escaped), and where the help is.
[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "tms370-cli: %s\n%s", escaped(what).c_str(), try_help("tms370-cli").c_str());
  std::exit(2);
}

// Standard output as --help and --version use it: a write that fails (a full disk, a closed
// descriptor) is an error, as in the GNU tools.
[[noreturn]] void say_and_end(const std::string& text) {
  bool ok = !std_stream_was_closed(1) && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!ok) {
    int e = std_stream_was_closed(1) ? EBADF : errno;
    std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(e));
    std::exit(1);
  }
  std::exit(0);
}

enum opt_id { opt_line, opt_timeout, opt_quiet, opt_changed_only, opt_help, opt_version, opt_format, opt_sysfs, opt_dev, opt_proc, opt_lock, opt_trace, opt_backup, opt_no_backup };
const std::vector<option_spec> option_table = {
    {"line", true, 0},  {"timeout", true, 0}, {"quiet", false, 'q'}, {"changed-only", false, 0},
    {"help", false, 'h'}, {"version", false, 'V'}, {"format", true, 0}, {"sysfs", true, 0}, {"dev", true, 0}, {"proc", true, 0}, {"lock", true, 0},
    {"trace", true, 0}, {"backup", true, 0}, {"no-backup", false, 0},
};

options parse(int argc, char** argv) {
  options o;
  parsed_options p = parse_options(argc, argv, option_table);
  if (!p.error.empty()) usage_error(p.error);
  for (const auto& [id, value] : p.given) {
    switch (id) {
      case opt_help: say_and_end(usage_text);
      case opt_version: say_and_end(version_text("tms370-cli", TMS370_VERSION));
      case opt_line:
        o.line = value;
        o.line_set = true;
        break;
      case opt_timeout: {
        char* end = nullptr;
        errno = 0;
        o.timeout_ms = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || o.timeout_ms < 0 || o.timeout_ms > 3'600'000)
          usage_error("--timeout: not a number of milliseconds from 0 to 3600000: " + value);
        break;
      }
      case opt_quiet: o.quiet = true; break;
      case opt_format: o.format_name = value; break;
      case opt_sysfs: o.roots.sys = value; break;
      case opt_dev: o.roots.dev = value; break;
      case opt_proc: o.roots.proc = value; break;
      case opt_lock: o.roots.locks = {value}; break;
      case opt_trace:
        if (value.empty()) usage_error("--trace wants a FILE");
        o.trace = value;
        break;
      case opt_changed_only: o.changed_only = true; break;
      case opt_backup:
        if (value.empty() || value == "-") usage_error("--backup wants a FILE (not -)");
        o.backup = value;
        break;
      case opt_no_backup: o.no_backup = true; break;
    }
  }
  const std::vector<std::string>& words = p.words;
  if (words.empty()) usage_error("no command");
  o.command = words[0];
  if (o.command == "read") {
    if (words.size() != 3 || (words[1] != "eeprom" && words[1] != "all")) usage_error("read wants eeprom or all, and FILE");
    if (words[2].empty()) usage_error("FILE is empty");
    o.range = words[1];
    o.file = words[2];
  } else if (o.command == "write" || o.command == "verify") {
    if (words.size() != 2) usage_error(o.command + " wants FILE");
    if (words[1].empty()) usage_error("FILE is empty");
    o.file = words[1];
  } else if (o.command == "lines" || o.command == "backups") {
    if (words.size() != 1) usage_error(o.command + " wants nothing more");
    return o;
  } else {
    usage_error("unknown command " + o.command);
  }
  if (o.changed_only && o.command != "write") usage_error("--changed-only goes with write");
  if ((o.no_backup || !o.backup.empty()) && o.command != "write")
    usage_error(std::string(o.no_backup ? "--no-backup" : "--backup") + " goes with write");
  if (o.no_backup && !o.backup.empty()) usage_error("--backup and --no-backup: one or the other");
  o.format = choose_format(o.file, o.format_name);
  if (!o.format) usage_error("--format: raw, ihex or srec, not " + o.format_name);
  if (o.trace == "-" && o.command == "read" && o.file == "-") usage_error("--trace - and read to - both want standard output");
  return o;
}

// The progress bar on standard error, one row that fits the terminal's width as it is now. A
// way out clears it too (on_cancel).
volatile sig_atomic_t bar_shown = 0;
void clear_bar() {
  if (!bar_shown) return;
  std::fputs(bar_clear, stderr);
  bar_shown = 0;
}

// It counts the addresses itself: --changed-only feeds one bar from many one-address transfers.
class progress_bar final : public transfer_observer {
 public:
  progress_bar(bool shown, uint32_t total) : shown_(shown), total_(total), start_(clock_type::now()) {}
  void address_done(uint16_t adr, uint32_t, uint32_t) override {
    ++done_;
    if (!shown_) return;
    auto now = clock_type::now();
    if (done_ != total_ && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    std::string row = bar_row(done_, total_, adr, time_left(now - start_, done_, total_), terminal_width());
    std::fprintf(stderr, "\r%s\x1b[K", row.c_str());
    bar_shown = 1;
  }

 private:
  bool shown_;
  uint32_t total_;
  uint32_t done_ = 0;
  clock_type::time_point start_, drawn_{};
};

// One transfer at a time goes through here: what failed, said with the line and the address.
struct session {
  const options& o;
  time_limit& limit;
  std::string line;       // as the user gave it, or as the default chose it; escaped
  std::string by_default;  // the hint where the default chose it, else ""

  transfer_result run(transfer_kind kind, uint16_t first, uint16_t last, uint8_t* buf, progress_bar& bar) {
    limit.arm();  // the limit is for answers: reading a long FILE before the first byte is no wait
    transfer_result r = transfer(kind, first, last, buf, &bar);
    if (!r.ok) {
      clear_bar();
      // Said once: the first failure ends the program.
      failure_text t = transfer_failure(r);
      std::fprintf(stderr, "tms370-cli: %s: %s\n", line.c_str(), t.what.c_str());
      if (!t.hint.empty()) std::fprintf(stderr, "tms370-cli: %s\n", t.hint.c_str());
      if (!by_default.empty()) std::fprintf(stderr, "tms370-cli: %s\n", by_default.c_str());
    }
    return r;
  }
};

// FILE's bytes, up to `most`, piece by piece to `take` (counting on to `count_to` for a stream's
// length); "-" is standard input, an error when the program was started without one. A failure
// is said here.
bool read_input(const options& o, size_t most, uint64_t count_to, const load_sink& take, uint64_t& length) {
  std::string label = file_label(o.file, false);
  fault why = o.file == "-" && std_stream_was_closed(0) ? refused_fault(label, EBADF)
                                                          : load_file(o.file == "-" ? "/dev/stdin" : o.file, most, true, take, length, count_to);
  if (!why) return true;
  why.name = label;
  std::fprintf(stderr, "tms370-cli: %s\n", why.message().c_str());
  return false;
}

double since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// The cells `want` in runs of neighbours, each run one transfer.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> runs_of(const cell_table& want) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> runs;
  want.each([&](uint32_t adr, uint8_t v) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != adr)
      runs.push_back({static_cast<uint16_t>(adr), {}});
    runs.back().second.push_back(v);
  });
  return runs;
}

std::string range_text(uint32_t first, uint32_t last) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%04X-0x%04X", first, last);
  return b;
}

int do_read(const options& o, session& s) {
  uint16_t last = o.range == "eeprom" ? eeprom_end : memory_end;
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
  progress_bar bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(size));
  auto t0 = clock_type::now();
  if (!s.run(transfer_kind::read, adr_st, last, buf.data(), bar).ok) return 1;
  clear_bar();
  std::string text = o.format->file_bytes(adr_st, buf.data(), size);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t length = text.size();
  if (o.file == "-") {
    if (std_stream_was_closed(1) || std::fwrite(data, 1, length, stdout) != length || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(std_stream_was_closed(1) ? EBADF : errno));
      return 1;
    }
  } else {
    if (fault why = save_file(out, data, length)) {
      std::fprintf(stderr, "tms370-cli: %s\n", why.message().c_str());
      trace_event("the save failed: " + why.message());
      return 1;
    }
  }
  if (!o.quiet) std::fprintf(stderr, "read %zu bytes %s in %.1f s\n", size, range_text(adr_st, last).c_str(), since(t0));
  return 0;
}

// The cells a write or verify works on, as FILE's format gives them: a raw FILE the EEPROM's 512,
// a HEX or S-record FILE those it holds within lo..hi. What is wrong with FILE is said here.
bool wanted_cells(const options& o, uint32_t lo, uint32_t hi, cell_table& want) {
  std::unique_ptr<cell_reader> reader = o.format->reader(lo, hi, want);
  uint64_t length = 0;
  size_t most = reader->most_bytes();
  auto take = [&](const uint8_t* data, size_t size) { return reader->take(data, size); };
  if (!read_input(o, most, uint64_t{most} + 1, take, length)) return false;
  std::string label = file_label(o.file, false), error, warning;
  if (!reader->finish(length, error, warning)) {
    std::fprintf(stderr, "tms370-cli: %s: %s\n", label.c_str(), error.c_str());
    return false;
  }
  if (!warning.empty() && !o.quiet) std::fprintf(stderr, "tms370-cli: warning: %s %s\n", label.c_str(), warning.c_str());
  return true;
}

// Where the EEPROM's old contents go, decided on before the first frame: --backup FILE by the
// FILE rules, or a new file in the backups folder; nothing with --no-backup.
struct backup_plan {
  bool on = false;
  save_target file;         // --backup FILE
  new_files_folder folder;  // otherwise
};

void say_no_backup(const fault& f) {
  std::fprintf(stderr, "tms370-cli: backup: %s\ntms370-cli: nothing was written; give --backup FILE to keep the "
                       "EEPROM's contents elsewhere, or --no-backup to write without them\n",
               f.message().c_str());
}

bool plan_backup(const options& o, backup_plan& b) {
  if (o.no_backup) return true;
  b.on = true;
  if (!o.backup.empty()) {
    // Kept in FILE, it would be lost the moment FILE was read.
    if (o.file != "-" && same_place(o.backup, o.file)) {
      std::fprintf(stderr, "tms370-cli: --backup %s is FILE itself\n", escaped(o.backup).c_str());
      return false;
    }
    if (fault f = plan_save(o.backup, b.file)) {
      say_no_backup(f);
      return false;
    }
    return true;
  }
  std::string folder = backups_folder();
  if (folder.empty()) {
    say_no_backup(refused_because("backups folder", "the environment names no home (HOME, XDG_STATE_HOME)"));
    return false;
  }
  if (fault f = open_new_files_folder(folder, b.folder)) {
    say_no_backup(f);
    return false;
  }
  return true;
}

// The EEPROM as it is now, into the planned backup; said unless -q.
bool keep_backup(const options& o, backup_plan& b, const std::string& line, const std::vector<uint8_t>& old) {
  std::string where;
  fault f;
  if (!o.backup.empty()) {
    f = save_file(b.file, old.data(), old.size());
    where = o.backup;
  } else {
    f = add_new_file(b.folder, backup_stem(std::time(nullptr), line), ".bin", old.data(), old.size(), where);
  }
  if (f) {
    say_no_backup(f);
    trace_event("the backup failed: " + f.message());
    return false;
  }
  trace_event("backup: " + where);
  if (!o.quiet) std::fprintf(stderr, "backup: %s\n", escaped(where).c_str());
  return true;
}

int do_write(const options& o, session& s, const std::string& line) {
  cell_table want;
  if (!wanted_cells(o, adr_st, eeprom_end, want)) return 1;
  backup_plan backup;
  if (!plan_backup(o, backup)) return 1;
  auto t0 = clock_type::now();
  // The whole EEPROM read once, before any write frame: the backup, and what --changed-only
  // compares with.
  std::vector<uint8_t> old;
  if (backup.on) {
    old.resize(eeprom_bytes);
    progress_bar read_bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(eeprom_bytes));
    if (!s.run(transfer_kind::read, adr_st, eeprom_end, old.data(), read_bar).ok) return 1;
    clear_bar();
    if (!keep_backup(o, backup, line, old)) return 1;
  }
  uint32_t cells = static_cast<uint32_t>(want.size());
  progress_bar bar(!o.quiet && stderr_is_terminal(), cells);
  size_t written = 0;
  for (auto& [first, bytes] : runs_of(want)) {
    uint16_t last = static_cast<uint16_t>(first + bytes.size() - 1);
    if (!o.changed_only) {
      if (!s.run(transfer_kind::write, first, last, bytes.data(), bar).ok) return 1;
      written += bytes.size();
      continue;
    }
    // Only the cells that differ are written, each still read back; without a backup the run's
    // cells are read first.
    std::vector<uint8_t> have(bytes.size());
    if (backup.on) {
      std::copy_n(old.begin() + (first - adr_st), bytes.size(), have.begin());
    } else {
      progress_bar quiet_bar(false, static_cast<uint32_t>(bytes.size()));
      if (!s.run(transfer_kind::read, first, last, have.data(), quiet_bar).ok) return 1;
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
      uint16_t a = static_cast<uint16_t>(first + k);
      if (have[k] != bytes[k]) {
        uint8_t byte = bytes[k];
        if (!s.run(transfer_kind::write, a, a, &byte, bar).ok) return 1;
        ++written;
      } else {
        bar.address_done(a, 0, 0);
      }
    }
  }
  clear_bar();
  if (o.quiet) return 0;
  std::string range = range_text(adr_st, eeprom_end);
  if (!o.format->whole_image()) {
    range = range_text(want.first(), want.last());  // the cells the file touches
    std::string unchanged = o.changed_only ? " (" + std::to_string(cells - written) + " unchanged)" : "";
    std::fprintf(stderr, "wrote %zu of %zu cells %s%s in %.1f s\n", written, eeprom_bytes, range.c_str(),
                 unchanged.c_str(), since(t0));
  } else if (o.changed_only) {
    std::fprintf(stderr, "wrote %zu of %zu bytes %s (%zu unchanged) in %.1f s\n", written, eeprom_bytes, range.c_str(),
                 eeprom_bytes - written, since(t0));
  } else {
    std::fprintf(stderr, "wrote %zu bytes %s in %.1f s\n", eeprom_bytes, range.c_str(), since(t0));
  }
  return 0;
}

int do_verify(const options& o, session& s) {
  cell_table want;
  if (!wanted_cells(o, adr_st, memory_end, want)) return 1;
  auto t0 = clock_type::now();
  progress_bar bar(!o.quiet && stderr_is_terminal(), static_cast<uint32_t>(want.size()));
  size_t differ = 0;
  uint32_t first = 0;
  uint8_t file_byte = 0, target_byte = 0;
  for (auto& [start, bytes] : runs_of(want)) {
    std::vector<uint8_t> have(bytes.size());
    if (!s.run(transfer_kind::read, start, static_cast<uint16_t>(start + bytes.size() - 1), have.data(), bar).ok) return 1;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (have[k] == bytes[k]) continue;
      if (differ++ == 0) {
        first = start + static_cast<uint32_t>(k);
        file_byte = bytes[k];
        target_byte = have[k];
      }
    }
  }
  clear_bar();
  if (differ) {
    std::fprintf(stderr, "tms370-cli: verify: %zu byte%s differ%s, the first at 0x%04X (file 0x%02X, target 0x%02X)\n",
                 differ, differ == 1 ? "" : "s", differ == 1 ? "s" : "", first, file_byte, target_byte);
    return 1;
  }
  if (o.quiet) return 0;
  if (o.format->whole_image())
    std::fprintf(stderr, "verified %zu bytes %s in %.1f s\n", eeprom_bytes, range_text(adr_st, eeprom_end).c_str(), since(t0));
  else
    std::fprintf(stderr, "verified %zu cells %s in %.1f s\n", want.size(),
                 range_text(want.first(), want.last()).c_str(), since(t0));
  return 0;
}
// The serial lines present, one a row: the name to give --line first, then what it is and what
// can be known without opening it. No port is opened.
int do_lines(const options& o) {
  std::vector<line_entry> lines = serial_lines(o.roots);
  std::string out = lines_table(lines);
  if (lines.empty()) out = "no serial lines found\n";
  say_and_end(out);
}
// The backups kept by write, newest first; the folder is not made by looking at it.
int do_backups() {
  std::string folder = backups_folder();
  std::string out;
  for (const backup_entry& e : list_backups(folder))
    out += e.when + "  " + escaped(e.line) + "  " + escaped(e.path) + "\n";
  if (out.empty()) out = "no backups in " + escaped(folder.empty() ? std::string("(no home)") : folder) + "\n";
  say_and_end(out);
}
}  // namespace

int main(int argc, char** argv) {
  hold_std_streams();  // before anything opens: no device may become standard output
  options o = parse(argc, argv);
  if (o.command == "lines") return do_lines(o);
  if (o.command == "backups") return do_backups();
  binary_stdio();
  // Every way out from here on hands back what was changed outside (driver settings, the bar's
  // line, a temporary file).
  on_cancel(&bar_shown);
  batch_console con;
  time_limit limit{std::chrono::milliseconds(o.timeout_ms)};
  wired_line line;
  const char* value = o.line_set ? o.line.c_str() : std::getenv("TMS370_LINE");
  const bool chosen = value && *value;
  // The line as every failure names it, and how to name another where the default was taken.
  std::string line_named = chosen ? std::string(value) : line_label(nullptr);
  session s{o, limit, escaped(line_named), ""};
  if (!chosen)
    s.by_default = "no line was named, so " + escaped(line_named) +
                   " (COM1) was used; name the board's line with --line or TMS370_LINE (tms370-cli lines lists them)";
  const console_roots roots{o.roots.sys, o.roots.proc};
  // A console is no board's line: one the default chose is refused unopened, one named is used as asked.
  if (std::string console = default_console(value, roots); !console.empty()) {
    std::fprintf(stderr, "tms370-cli: %s\n", console_refusal(console, "--line").c_str());
    return 1;
  }
  if (std::string console = chosen ? console_line(value, roots) : ""; !console.empty() && !o.quiet)
    std::fprintf(stderr, "tms370-cli: warning: %s is the kernel's console here; its readers see every frame\n",
                 escaped(console).c_str());
  if (fault f = open_line(value, limit, line)) {
    std::fprintf(stderr, "tms370-cli: %s\n", line_failure(f, "tms370-cli", o.line_set ? "--line" : "TMS370_LINE").c_str());
    if (!chosen) std::fprintf(stderr, "tms370-cli: %s\n", s.by_default.c_str());
    return 1;
  }
  if (line.device.size()) keep_out_of_files(line.device);
  watch_line(&limit);
  if (!o.trace.empty()) {
    // Into the image, or the stream the image goes to or comes from, it would mix with the bytes.
    std::string file = o.file == "-" ? (o.command == "read" ? "/dev/stdout" : "/dev/stdin") : o.file;
    fault f;
    switch (open_trace(o.trace, file, "tms370-cli", line_label(value), f)) {
      case trace_start_result::started: break;
      case trace_start_result::mixes:
        std::fprintf(stderr, "tms370-cli: --trace %s is FILE %s itself; the trace would mix with the image\n",
                     escaped(o.trace).c_str(), file_label(o.file, o.command == "read").c_str());
        return 2;
      case trace_start_result::not_opened:
        std::fprintf(stderr, "tms370-cli: --trace: %s\n", f.message().c_str());
        return 1;
    }
  }
  set_console(&con);
  set_ports(line.io.get());
  init_com();
  std::string what = o.command + (o.range.empty() ? "" : " " + o.range) + " " + file_label(o.file, o.command == "read");
  trace_event(what);
  int status = o.command == "read"    ? do_read(o, s)
               : o.command == "write" ? do_write(o, s, line_named)
                                      : do_verify(o, s);
  trace_event(what + (status ? ": failed" : ": done"));
  // A trace that could not be kept fails the run; the image, if the transfer was done, is saved.
  if (!trace_finish(status ? "failed" : "done") && status == 0) status = 1;
  return status;
}
