// tms370-target's options, read by the tools' option parser.
#include "target/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/escaped.h"
#include "common/target_memory.h"
#include "shared/options.h"

namespace {
// Turns the command line into an options record, or ends the program before anything is served.
// The shared parser splits argv into table indexes and values; parse then walks these in the order
// given, converts each value through the small helpers, and last checks which options go together.
// Whatever is wrong with the command line leaves through usage_error with status 2, while fail,
// which other files call for refusals met later, ends with status 1.
const char usage_text[] =
    "Usage: tms370-target [OPTION]...\n"
    "Runs a simulated TMS370 serial loader on a serial line.\n"
    "\n"
    "  --device PATH        serve this serial device (9600 baud, 8N1, raw) instead\n"
    "                       of a new pseudo-terminal\n"
    "  --link PATH          also make PATH a symbolic link to the pseudo-terminal\n"
    "  --memory FILE        start from FILE (65,536 bytes; missing or short: the\n"
    "                       built-in fill) and keep EEPROM writes in it\n"
    "  --log FILE           append every byte received to FILE, as it came\n"
    "  --pace               answer like a 9600-baud line: each answer two character\n"
    "                       times (2 x 1.04 ms) after its byte was read, never\n"
    "                       earlier, so a host that writes late is late; the target\n"
    "                       spins over the last stretch before each due time to add\n"
    "                       no latency of its own\n"
    "  --program-ms N       with --pace: programming time of an EEPROM write\n"
    "                       (default 10)\n"
    "  --bad-echo ADR:POS   answer frame position POS (1-3) of address ADR wrongly\n"
    "  --stuck ADR          a write to ADR does not take\n"
    "  --silent-from ADR    answer nothing from the frame for ADR on\n"
    "  --unasked ADR:VALUE  after the frame for ADR, send VALUE unasked\n"
    "  --replay TRACE       answer as TRACE (a trace of tms370 or tms370-cli) shows\n"
    "                       the target answered, and say where the host departs from\n"
    "                       it\n"
    "  --replay-timing      with --replay: each answer after the time TRACE shows\n"
    "  --run N              with --replay: run N of a TRACE that holds several\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "Addresses and values are hexadecimal (0x1E00 or 1E00). It prints the line it\n"
    "serves and runs until SIGINT or SIGTERM, then saves the memory file. SIGUSR1\n"
    "makes it go silent (it takes in bytes and answers none) until the next SIGUSR1.\n"
    "SIGUSR2 resets the loader as a board's reset does: it goes back to the start of\n"
    "a frame and drops the bytes it has not answered yet. A replay ends with status\n"
    "0 when the host sent every byte of the run as recorded, else 1.\n";


// One line that says what was wrong (an argument in it escaped), and where the help is.
[[noreturn]] void usage_error(const std::string& what) {
  // The whole message is escaped here, once, so callers paste raw arguments into it and must not
  // escape them first.
  std::fprintf(stderr, "tms370-target: %s\n%s", escaped(what).c_str(), try_help("tms370-target").c_str());
  std::exit(2);
}

// The limit is inclusive and is shown in hexadecimal in the message, as the user would type it:
// with 0xFF as `most`, "100" is refused as "up to FF".
unsigned long hex(const std::string& s, unsigned long most, const std::string& opt) {
  unsigned long v = 0;
  // A refused text leaves `v` at 0, but usage_error does not return, so that 0 is never taken for
  // a value.
  if (!whole_number(s, 16, most, v)) {
    char top[16];
    std::snprintf(top, sizeof top, "%lX", most);
    usage_error(opt + ": not a hexadecimal value up to " + top + ": " + s);
  }
  return v;
}

// The result is narrowed to int, so `most` must fit one; the limits passed below, 60000 and
// 1000000, do.
int decimal(const std::string& s, unsigned long most, const std::string& opt) {
  unsigned long v = 0;
  if (!whole_number(s, 10, most, v)) usage_error(opt + ": not a number from 0 to " + std::to_string(most) + ": " + s);
  return static_cast<int>(v);
}

// Cuts at the first colon and checks neither half: "1E00:2" gives "1E00" and "2", while "1E00:2:3"
// leaves "2:3" for hex to refuse.
std::pair<std::string, std::string> split(const std::string& s, const std::string& opt) {
  auto colon = s.find(':');
  if (colon == std::string::npos) usage_error(opt + " wants ADR:VALUE, got " + s);
  return {s.substr(0, colon), s.substr(colon + 1)};
}

// Each value is the index of its option's row in option_table, so both lists must keep the same
// order: o_help is 10 and "help" is row 10. A new option goes at the same place in both.
enum opt_id {
  o_device, o_link, o_memory, o_log, o_pace, o_program_ms, o_bad_echo, o_stuck, o_silent_from, o_unasked, o_help,
  o_replay, o_replay_timing, o_run, o_version
};
const std::vector<option_spec> option_table = {
    {"device", true, 0},    {"link", true, 0},     {"memory", true, 0},      {"log", true, 0},
    {"pace", false, 0},     {"program-ms", true, 0}, {"bad-echo", true, 0},  {"stuck", true, 0},
    {"silent-from", true, 0}, {"unasked", true, 0}, {"help", false, 'h'},
    {"replay", true, 0},    {"replay-timing", false, 0}, {"run", true, 0}, {"version", false, 'V'},
};

}  // namespace

// A value option given twice keeps its last value. --help and --version act when the loop reaches
// them, so a bad value before them still ends with status 2, and one after them is not looked at.
options parse(int argc, char** argv) {
  options o;
  parsed_options p = parse_options(argc, argv, option_table);
  if (!p.error.empty()) usage_error(p.error);
  if (!p.words.empty()) usage_error("unexpected " + p.words[0]);
  for (const auto& [id, value] : p.given) {
    std::string a = std::string("--") + option_table[static_cast<size_t>(id)].name;
    switch (id) {
      case o_help:
        std::fputs(usage_text, stdout);
        // Flushed before the exit so that a failed write, as on a full disk, shows in the status.
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
      case o_version:
        std::fputs(version_text("tms370-target", TMS370_VERSION).c_str(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
      case o_device: o.device = value; break;
      case o_link: o.link = value; break;
      case o_memory: o.memory = value; break;
      case o_log: o.log = value; break;
      case o_pace: o.pace = true; break;
      case o_program_ms: o.program_ms = decimal(value, 60000, a); break;
      case o_bad_echo: {
        auto [adr, pos] = split(value, a);
        o.misbehaviour.echo_adr = static_cast<uint16_t>(hex(adr, memory_end, a));
        o.misbehaviour.echo_pos = static_cast<int>(hex(pos, 3, a));
        // hex bounds the position only from above: "1E00:4" is refused there, "1E00:0" here.
        if (o.misbehaviour.echo_pos < 1) usage_error(a + ": the position is 1, 2 or 3");
        break;
      }
      case o_replay: o.replay = value; break;
      case o_replay_timing: o.replay_timing = true; break;
      case o_run:
        o.run = decimal(value, 1000000, a);
        // 0 is the record's mark for no --run given, which the check after the loop relies on, so
        // it can't be accepted as a number.
        if (o.run < 1) usage_error(a + ": runs are counted from 1");
        break;
      case o_stuck: o.misbehaviour.stuck_cell = static_cast<uint16_t>(hex(value, memory_end, a)); break;
      case o_silent_from: o.misbehaviour.silent_from = static_cast<uint16_t>(hex(value, memory_end, a)); break;
      case o_unasked: {
        auto [adr, v] = split(value, a);
        o.misbehaviour.unasked_adr = static_cast<uint16_t>(hex(adr, memory_end, a));
        o.misbehaviour.unasked_value = static_cast<uint8_t>(hex(v, 0xFF, a));
        break;
      }
    }
  }
  // These checks wait until every option is in, so their order on the command line does not
  // matter.
  if (!o.link.empty() && !o.device.empty()) usage_error("--link goes with a pseudo-terminal, not with --device");
  if (o.replay.empty() && (o.replay_timing || o.run)) usage_error("--replay-timing and --run go with --replay");
  if (!o.replay.empty() && !o.memory.empty()) usage_error("--replay answers as its trace: no --memory");
  return o;
}

// std::exit runs the registered exit handlers but not the destructors of the callers' local
// objects, so cleanup must not depend on those.
[[noreturn]] void fail(const fault& f) {
  std::fprintf(stderr, "tms370-target: %s\n", f.message().c_str());
  std::exit(1);
}
