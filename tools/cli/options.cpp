// The usage text and the parse of tms370-cli's command line.
#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/command_table.h"
#include "cli/file_format.h"
#include "common/escaped.h"
#include "shared/options.h"
#include "ways_out/std_streams.h"

namespace {
// The help around what the tables write: the usage's lines and the commands' rows come from the
// command table, --format's row from the table of formats.
const char usage_head[] =
    "@usage@"
    "\n"
    "Reads a TMS370's memory into FILE, writes FILE into its EEPROM, or compares the\n"
    "two, over the target's serial loader, with the frames of tms370.\n"
    "\n"
    "@commands@"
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


// 21 is also the column where the descriptions in usage_head start, so the rows written in line up
// with the fixed ones.
constexpr size_t help_indent = 21, help_width = 79;

// `text` in words, wrapped to the help's width; the rows after the first start at `indent`.
std::string wrapped(const std::string& text, size_t first_used, size_t indent) {
  std::string rows, row;
  // Columns taken before the row's own text: first_used on the first row, where the caller has
  // already put something, and indent on those after it.
  size_t used = first_used;
  for (size_t at = 0; at < text.size();) {
    size_t sp = text.find(' ', at);
    std::string word = text.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
    at = sp == std::string::npos ? text.size() : sp + 1;
    // With used 21 and a row of 50, a word of 7 still fits (21 + 50 + 1 + 7 = 79) and one of 8
    // wraps. A word too long for any row is left whole; the test for an empty row keeps it from
    // leaving a blank row before it.
    if (!row.empty() && used + row.size() + 1 + word.size() > help_width) {
      rows += row + "\n" + std::string(indent, ' ');
      row.clear();
      used = indent;
    }
    row += (row.empty() ? "" : " ") + word;
  }
  return rows + row;
}

// The help, with what the tables hold written into it.
std::string usage() {
  std::string lines, alone;
  for (const command_row& c : command_table()) {
    // Commands that open no line have no synopsis row of their own; their words are joined with |
    // into one row after the loop.
    if (!c.opens_line) {
      alone += (alone.empty() ? "" : "|") + std::string(c.word);
      continue;
    }
    // Both heads are 7 characters wide, so the synopses align, and their continuation rows start
    // at column 11.
    std::string head = lines.empty() ? "Usage: " : "  or:  ";
    lines += head + wrapped("tms370-cli [OPTION]... " + std::string(c.synopsis), head.size(), head.size() + 4) + "\n";
  }
  lines += "  or:  tms370-cli " + alone + "\n  or:  tms370-cli -h|--help | -V|--version\n";
  std::string commands;
  for (const command_row& c : command_table())
    for (const auto& [typed, does] : c.help) {
      std::string left = std::string("  ") + typed;
      // resize pads a short left side to the column, but it also cuts a long one: with the two
      // leading blanks, typed has 19 characters at most, and 18 if a blank is to stay before the
      // description.
      left.resize(help_indent, ' ');
      commands += left + wrapped(does, help_indent, help_indent) + "\n";
    }
  std::string formats = format_names() + "; unset: by FILE's ending (";
  for (const format_row* f : format_table()) {
    // A format without endings cannot be picked by FILE's name, so it is left out of this list;
    // format_names() supplies the names for --format.
    if (f->endings.empty()) continue;
    for (const std::string& e : f->endings) formats += e + " ";
    formats += std::string(f->what) + ", ";
  }
  formats += "anything else raw; a raw FILE by default that holds record text is refused). In record "
             "formats addresses are the target's: write and verify take the cells the file holds";
  std::string text = usage_head;
  // The counts are the markers' lengths and must change with them. A marker missing from
  // usage_head makes find return npos, and replace then throws.
  text.replace(text.find("@usage@"), 7, lines);
  text.replace(text.find("@commands@"), 10, commands);
  text.replace(text.find("@formats@"), 9, wrapped(formats, help_indent, help_indent));
  return text;
}

// The order must be that of option_table: parse_options reports an option as its index in the
// table, and parse switches on that index as an opt_id. A new option goes into both at the same
// place.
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
  // The flush belongs to the test: fputs may only fill the buffer, and a full disk then shows at
  // fflush.
  bool ok = !std_stream_was_closed(1) && std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (!ok) {
    // For a stream closed from the start nothing was written, so errno says nothing of it and
    // EBADF is named instead.
    int e = std_stream_was_closed(1) ? EBADF : errno;
    std::fprintf(stderr, "tms370-cli: standard output: %s\n", std::strerror(e));
    std::exit(1);
  }
  std::exit(0);
}


// Works in stages: the options one by one, then the command and its words, then the combinations
// that depend on the command. Each error ends the program, so later stages can rely on what
// earlier ones checked.
options parse(int argc, char** argv) {
  options o;
  test_roots(o.roots);
  parsed_options p = parse_options(argc, argv, option_table);
  // Comes before any option is acted on, so an unknown option is an error even where --help stands
  // before it.
  if (!p.error.empty()) usage_error(p.error);
  // Taken in the order given: of a repeated option with a value the last one counts, and --help
  // ends the program before later values are checked.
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
        unsigned long ms = 0;
        // 0 passes and means no limit. The upper bound, one hour, also fits a long of 32 bits, so
        // the cast below loses nothing.
        if (!whole_number(value, 10, 3'600'000, ms)) usage_error("--timeout: not a number of milliseconds from 0 to 3600000: " + value);
        o.timeout_ms = static_cast<long>(ms);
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
        // An empty name must not get through: the checks below read an empty o.backup as no
        // --backup given.
        if (value.empty() || value == "-") usage_error("--backup wants a FILE (not -)");
        o.backup = value;
        break;
      case opt_no_backup: o.no_backup = true; break;
    }
  }
  const std::vector<std::string>& words = p.words;
  if (words.empty()) usage_error("no command");
  o.command = words[0];
  o.cmd = find_command(o.command);
  if (!o.cmd) usage_error("unknown command " + o.command);
  // Must come before choose_format, which needs o.file; nothing else in parse sets it.
  o.cmd->take_words(std::vector<std::string>(words.begin() + 1, words.end()), o);
  // These commands return with o.format null and without the checks below, so --changed-only or
  // --backup beside them is not refused here.
  if (!o.cmd->opens_line) return o;
  if (o.changed_only && !o.cmd->takes_backup) usage_error("--changed-only goes with write");
  if ((o.no_backup || !o.backup.empty()) && !o.cmd->takes_backup)
    usage_error(std::string(o.no_backup ? "--no-backup" : "--backup") + " goes with write");
  // Reached with either option set only for a command that takes a backup; for others the test
  // above has already ended the program, naming --no-backup if both were given.
  if (o.no_backup && !o.backup.empty()) usage_error("--backup and --no-backup: one or the other");
  o.format = choose_format(o.file, o.format_name);
  if (!o.format) usage_error("--format: " + format_names() + ", not " + o.format_name);
  // Only a read to - clashes; for write and verify, - is standard input, and the trace may have
  // standard output.
  if (o.trace == "-" && o.cmd->file_is_output && o.file == "-") usage_error("--trace - and read to - both want standard output");
  return o;
}

