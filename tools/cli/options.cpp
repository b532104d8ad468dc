// The usage text and the parse of tms370-cli's command line.
#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/file_format.h"
#include "common/escaped.h"
#include "shared/options.h"
#include "ways_out/std_streams.h"

namespace {
const char usage_text[] =
    "Usage: tms370-cli [OPTION]... read eeprom|all FILE\n"
    "  or:  tms370-cli [OPTION]... [--changed-only] [--backup FILE|--no-backup]\n"
    "           write FILE\n"
    "  or:  tms370-cli [OPTION]... verify FILE\n"
    "  or:  tms370-cli lines|backups\n"
    "  or:  tms370-cli -h|--help | -V|--version\n"
    "\n"
    "Reads a TMS370's memory into FILE, writes FILE into its EEPROM, or compares the\n"
    "two, over the target's serial loader, with the frames of tms370.\n"
    "\n"
    "  read eeprom FILE   0x1E00..0x1FFF (512 bytes) into FILE\n"
    "  read all FILE      0x1E00..0xFFFF (57,856 bytes) into FILE\n"
    "  write FILE         the first 512 bytes of FILE (0x00 where it is shorter)\n"
    "                     into 0x1E00..0x1FFF, each byte echoed and read back; the\n"
    "                     EEPROM is read first and kept as a backup (see backups)\n"
    "  verify FILE        reads the EEPROM and compares it with FILE's first 512\n"
    "                     bytes\n"
    "  lines              the serial lines present, the name to give --line first;\n"
    "                     no port is opened\n"
    "  backups            the backups kept by write, newest first (time, line, path)\n"
    "  --line LINE        as TMS370_LINE, which it overrides: sim, ports, COM1..COMn\n"
    "                     or a serial device (unset: COM1)\n"
    "  --timeout MS       how long to wait for each answer (default 1000; 0 waits\n"
    "                     for ever)\n"
    "  --changed-only     with write: read each cell first and write only those that\n"
    "                     differ\n"
    "  --backup FILE      with write: keep the EEPROM's old contents in FILE instead\n"
    "  --no-backup        with write: keep no backup (boards of known contents)\n"
    "  --trace FILE       append every byte over the line, and its events, to FILE\n"
    "  --format FORMAT    @formats@\n"
    "  -q, --quiet        no progress bar, no summary line, no warnings\n"
    "  -h, --help         this text;  -V, --version  the version\n"
    "\n"
    "FILE - is standard output for read, standard input for write and verify. A read\n"
    "writes FILE only once every address has been read. Options may stand before or\n"
    "after the words; -- ends them. Exit status: 0 done, 1 the transfer, the verify\n"
    "or a file failed, 2 a usage error.\n";


// The help with --format's row written from the table of formats, wrapped as the rows around it.
std::string usage() {
  std::string formats = format_names() + "; unset: by FILE's ending (";
  for (const format_row* f : format_table()) {
    if (f->endings.empty()) continue;
    for (const std::string& e : f->endings) formats += e + " ";
    formats += std::string(f->what) + ", ";
  }
  formats += "anything else raw; a raw FILE by default that holds record text is refused). In record "
             "formats addresses are the target's: write and verify take the cells the file holds";
  constexpr size_t indent = 21, width = 79;
  std::string rows, row;
  for (size_t at = 0; at < formats.size();) {
    size_t sp = formats.find(' ', at);
    std::string word = formats.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
    at = sp == std::string::npos ? formats.size() : sp + 1;
    if (!row.empty() && indent + row.size() + 1 + word.size() > width) {
      rows += row + "\n" + std::string(indent, ' ');
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
  }
  rows += row;
  std::string text = usage_text;
  text.replace(text.find("@formats@"), 9, rows);
  return text;
}

enum opt_id { opt_line, opt_timeout, opt_quiet, opt_changed_only, opt_help, opt_version, opt_format, opt_trace, opt_backup, opt_no_backup };
const std::vector<option_spec> option_table = {
    {"line", true, 0},  {"timeout", true, 0}, {"quiet", false, 'q'}, {"changed-only", false, 0},
    {"help", false, 'h'}, {"version", false, 'V'}, {"format", true, 0},
    {"trace", true, 0}, {"backup", true, 0}, {"no-backup", false, 0},
};

// Where lines looks (/sys, /dev, /proc, the lock folders): the system's own, unless the tests
// hand in trees of their own. Environment variables of the tests', so that no option a user
// reaches stands for them.
void test_roots(line_roots& r) {
  if (const char* v = std::getenv("TMS370_TEST_SYSFS")) r.sys = v;
  if (const char* v = std::getenv("TMS370_TEST_DEV")) r.dev = v;
  if (const char* v = std::getenv("TMS370_TEST_PROC")) r.proc = v;
  if (const char* v = std::getenv("TMS370_TEST_LOCK")) r.locks = {v};
}
}  // namespace

void usage_error(const std::string& what) {
  std::fprintf(stderr, "tms370-cli: %s\n%s", escaped(what).c_str(), try_help("tms370-cli").c_str());
  std::exit(2);
}

void say_and_end(const std::string& text) {
  bool ok = !std_stream_was_closed(1) && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!ok) {
    int e = std_stream_was_closed(1) ? EBADF : errno;
    std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(e));
    std::exit(1);
  }
  std::exit(0);
}


options parse(int argc, char** argv) {
  options o;
  test_roots(o.roots);
  parsed_options p = parse_options(argc, argv, option_table);
  if (!p.error.empty()) usage_error(p.error);
  for (const auto& [id, value] : p.given) {
    switch (id) {
      case opt_help: say_and_end(usage());
      case opt_version: say_and_end(version_text("tms370-cli", TMS370_VERSION));
      case opt_line:
        // An empty one would be taken for none, and the default line used unasked.
        if (value.empty()) usage_error("--line wants a line: a device, COMn or sim");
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
  if (!o.format) usage_error("--format: " + format_names() + ", not " + o.format_name);
  if (o.trace == "-" && o.command == "read" && o.file == "-") usage_error("--trace - and read to - both want standard output");
  return o;
}

