// tms370-cli's messages, from the results the layers below hand up.
#include "cli/messages.h"

#include <cstdio>
#include <cstring>

#include "common/escaped.h"
#include "common/target_memory.h"
#include "link/exchange.h"

namespace {
// Puts outcomes into words: a failed transfer, a frame cut by a signal, the bar's row, the table
// of lines, a FILE's name. The functions keep no state between calls and hand their text back to
// the caller to print. Their input comes as arguments, except that interrupted_text asks
// frame_now() where the line stands. A failure's hint depends on whether the line itself went away
// or a frame was left part way.
constexpr const char* line_gone =
    "reconnect the adapter (or restart tms370-target), reset the board's loader, then run again";

std::string reason_of(const fault& f) {
  if (!f.reason.empty()) return f.reason;
  return f.err ? std::strerror(f.err) : "no reason given";
}
}  // namespace

failure_text transfer_failure(const transfer_result& r) {
  char at[16], msg[160];
  std::snprintf(at, sizeof at, "0x%04X: ", r.failed_at);
  const exchange_result& s = r.step;
  switch (s.what) {
    case answer_kind::stopped:
      // A time limit also arrives as stopped, with the cause no_answer that time_limit::stop sets.
      // It must be told apart here, or it would be reported as a lost line with the wrong hint.
      if (s.why.cause == fault_cause::no_answer) return {at + s.why.reason, out_of_step_text};  // the time limit's own words
      return {std::string(at) + "the line went away (" + reason_of(s.why) + ")", line_gone};
    case answer_kind::cancelled:
      std::snprintf(msg, sizeof msg, "the wait was given up");
      break;
    case answer_kind::wrong_byte:
      // At position 4 of a write the answer is a read-back, so it is set against s.expected and
      // not against the byte sent.
      if (s.position == 4 && s.sent == cmd_write)
        std::snprintf(msg, sizeof msg, "wrote 0x%02X, read back 0x%02X", s.expected, s.answer);
      else
        std::snprintf(msg, sizeof msg, "sent 0x%02X, answer 0x%02X", s.sent, s.answer);
      break;
  }
  std::string what = at;
  what += msg;
  return {what, cut_part_way(s) ? out_of_step_text : ""};
}

size_t interrupted_text(char* buf, size_t size) {
  frame_place p = frame_now();
  if (p.position <= 0 || p.position > 4) return 0;
  static const char digits[] = "0123456789ABCDEF";
  char at[] = "tms370-cli: interrupted at 0x0000 0/4\ntms370-cli: ";
  // Fills the four zeros after 0x from the right, lowest digit first: for 0x1E42, '2' goes to
  // index 32 and '1' to index 29. Rewording the template moves these indexes and the 34 below.
  for (int i = 0; i < 4; ++i) at[32 - i] = digits[(p.adr >> (4 * i)) & 15];
  at[34] = static_cast<char>('0' + p.position);
  size_t n = 0;
  for (const char* s : {static_cast<const char*>(at), out_of_step_text, "\n"})
    for (; *s && n < size; ++s) buf[n++] = *s;
  return n;
}

std::string bar_row(uint32_t done, uint32_t total, uint16_t adr, std::chrono::seconds left, int width) {
  char f1[40], f2[16], f3[48];
  unsigned pct = total ? static_cast<unsigned>(100ull * done / total) : 100;
  std::snprintf(f1, sizeof f1, "%u/%u %3u%%", done, total, pct);
  std::snprintf(f2, sizeof f2, " 0x%04X", adr);
  long s = static_cast<long>(left.count());
  std::snprintf(f3, sizeof f3, " %ld:%02ld left", s / 60, s % 60);
  size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  std::string row;
  for (const char* f : {f1, f2, f3}) {
    if (row.size() + std::strlen(f) > room) break;
    row += f;
  }
  // The bar itself only where at least ten columns are left over for it.
  if (row.size() + 13 <= room) {
    // Three columns go to the brackets and the blank. With width 80 and a row of 28, 79 - 28 - 3 =
    // 48 is capped at 40; 50 of 200 done then fills 10.
    size_t n = std::min<size_t>(room - row.size() - 3, 40);
    size_t filled = total ? n * done / total : n;
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(n - filled, '.');
    bar += "] ";
    bar += row;
    row = bar;
  }
  return row;
}

std::string lines_table(const std::vector<line_entry>& lines, bool for_terminal) {
  // What sysfs says (a USB device's own strings among it) is printed escaped.
  struct shown_line {
    std::string name, details;
  };
  std::vector<shown_line> shown;
  for (const line_entry& e : lines)
    shown.push_back({escaped(e.name), escaped(e.what) + (e.state.empty() ? "" : "; " + escaped(e.state))});
  if (!for_terminal) {
    std::string out;
    for (const shown_line& e : shown) out += e.name + "  " + e.details + "\n";
    return out;
  }
  constexpr size_t columns = 79;
  size_t width = 0;
  for (const shown_line& e : shown)
    if (e.name.size() + 2 + e.details.size() <= columns) width = std::max(width, e.name.size());
  std::string out;
  for (const shown_line& e : shown) {
    // Padding can push out details that would fit after their own name: with width 12, a name of 4
    // and details of 70 need 84 columns, so they take two rows.
    if (e.name.size() <= width && width + 2 + e.details.size() <= columns)
      out += e.name + std::string(width - e.name.size() + 2, ' ') + e.details + "\n";
    else
      out += e.name + "\n    " + e.details + "\n";
  }
  return out;
}

std::string file_label(const std::string& name, bool output) {
  if (name == "-") return output ? "standard output" : "standard input";
  return escaped(name);
}
