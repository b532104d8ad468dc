// tms370-cli: the transfers of tms370 without the menu, for scripts and production lines. The
// frames are exactly tms370's; where tms370 waits for ESC, this waits --timeout for each answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/batch_console.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "common/escaped.h"
#include "files/file_rules.h"
#include "link/line_watch.h"
#include "link/uart.h"
#include "trace/open_trace.h"
#include "trace/trace.h"
#include "ways_out/std_streams.h"
#include "wiring/open_line.h"

int main(int argc, char** argv) {
  hold_std_streams();  // before anything opens: no device may become standard output
  options o = parse(argc, argv);
  if (!o.cmd->opens_line) return o.cmd->run_alone(o);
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
  // FILE (and the backup) first: the line is opened only for a command that can go ahead. A
  // FILE that is the line's device is refused by the device, before either is opened.
  if (line_choice c = choose_line(value); c.kind == line_kind::device) keep_out_of_files(c.device);
  // The trace's name too: never FILE or the backup, and nothing the append would refuse; it is
  // opened (and made) once the line has opened.
  const bool output = o.cmd->file_is_output;
  std::string image = o.file == "-" ? (output ? "/dev/stdout" : "/dev/stdin") : o.file;
  if (!o.trace.empty()) {
    std::string trace = o.trace == "-" ? "/dev/stdout" : o.trace;
    if (same_place(trace, image) || (o.file == "-" && names_open_file(trace, output ? 1 : 0))) {
      std::fprintf(stderr, "tms370-cli: --trace %s is FILE %s itself; the trace would mix with the image\n",
                   escaped(o.trace).c_str(), file_label(o.file, output).c_str());
      return 2;
    }
    if (o.cmd->takes_backup && !o.no_backup && !o.backup.empty() && same_place(trace, o.backup)) {
      std::fprintf(stderr, "tms370-cli: --trace %s is the --backup file itself; the trace would mix with the backup\n",
                   escaped(o.trace).c_str());
      return 2;
    }
    if (fault f = look_append(trace)) {
      if (o.trace == "-") f.name = "standard output";
      std::fprintf(stderr, "tms370-cli: --trace: %s\n", f.message().c_str());
      return 1;
    }
  }
  command_plan plan;
  if (int st = plan_command(o, plan)) return st;
  if (fault f = open_line(value, limit, line)) {
    std::fprintf(stderr, "tms370-cli: %s\n", line_failure(f, "tms370-cli", o.line_set ? "--line" : "TMS370_LINE").c_str());
    if (!chosen) std::fprintf(stderr, "tms370-cli: %s\n", s.by_default.c_str());
    return 1;
  }
  watch_line(&limit);
  if (!o.trace.empty()) {
    // Into the image, or the stream the image goes to or comes from, it would mix with the bytes.
    const std::string& file = image;
    fault f;
    switch (open_trace(o.trace, file, "tms370-cli", line_label(value), f)) {
      case trace_start_result::started: break;
      case trace_start_result::mixes:
        std::fprintf(stderr, "tms370-cli: --trace %s is FILE %s itself; the trace would mix with the image\n",
                     escaped(o.trace).c_str(), file_label(o.file, output).c_str());
        return 2;
      case trace_start_result::not_opened:
        std::fprintf(stderr, "tms370-cli: --trace: %s\n", f.message().c_str());
        return 1;
    }
  }
  set_console(&con);
  set_ports(line.io.get());
  init_com();
  std::string what = o.command + (o.range.empty() ? "" : " " + o.range) + " " + file_label(o.file, output);
  tell_event(what);
  int status = o.cmd->run(o, s, line_named, plan);
  tell_event(what + (status ? ": failed" : ": done"));
  // A trace that could not be kept fails the run; the image, if the transfer was done, is saved.
  if (!trace_finish(status ? "failed" : "done") && status == 0) status = 1;
  return status;
}
