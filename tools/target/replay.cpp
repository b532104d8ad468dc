// read_trace and replayer: the trace's four shapes of row (the header, an event, a byte sent,
// a byte received), read strictly by a plain parser: every number range-checked, every row
// bounded, so that no trace from the field can crash or exhaust the replay.
#include "target/replay.h"

#include <cstdio>
#include <string_view>

namespace {
using std::chrono::nanoseconds;

// No row the writers make is longer; a longer one is no trace's.
constexpr size_t longest_row = 4096;
// Far more runs than a trace of this tool holds; more would take memory without end.
constexpr size_t most_runs = 65536;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// A row read left to right; every take_ leaves `at` where it stopped.
struct row_reader {
  std::string_view s;
  size_t at = 0;
  bool take(std::string_view word) {
    if (s.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  // "12.345678": whole seconds (at most nine digits, about 31 years) and six digits of
  // microseconds, exactly; range-checked, so that no time can overflow.
  bool take_time(nanoseconds& out) {
    size_t digits = 0;
    long long sec = 0, us = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      if (++digits > 9) return false;
      sec = sec * 10 + (s[at++] - '0');
    }
    if (digits == 0 || !take(".")) return false;
    for (int k = 0; k < 6; ++k) {
      if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
      us = us * 10 + (s[at++] - '0');
    }
    out = nanoseconds((sec * 1000000 + us) * 1000);
    return true;
  }
  bool take_hex(size_t n, unsigned& out) {
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      if (at >= s.size() || !is_hex_digit(s[at])) return false;
      out = out << 4 | static_cast<unsigned>(hex_value(s[at++]));
    }
    return true;
  }
  bool done() const { return at == s.size(); }
  std::string_view rest() const { return s.substr(at); }
};

// "# 0.000000 PROGRAM trace 1: line LINE, 9600 8N1, WHEN"
bool header_row(std::string_view row, trace_run& r) {
  row_reader p{row};
  if (!p.take("# 0.000000 ")) return false;
  size_t sp = row.find(' ', p.at);
  if (sp == std::string_view::npos || sp == p.at) return false;
  std::string_view program = row.substr(p.at, sp - p.at);
  p.at = sp;
  if (!p.take(" trace 1: line ")) return false;
  const std::string_view tail = ", 9600 8N1, ";
  size_t t = row.rfind(tail);
  if (t == std::string_view::npos || t < p.at) return false;
  std::string_view when = row.substr(t + tail.size());
  if (when.find(' ') != std::string_view::npos) return false;
  r.program = std::string(program);
  r.line = std::string(row.substr(p.at, t - p.at));
  r.started = std::string(when);
  return true;
}

// "# SECONDS TEXT"
bool event_row(std::string_view row, nanoseconds& when, std::string_view& text) {
  row_reader p{row};
  if (!p.take("# ") || !p.take_time(when) || !p.take(" ") || p.done()) return false;
  text = p.rest();
  return true;
}

// " SECONDS > HH" with "  0xHHHH P/4" behind it inside a frame, or " SECONDS < HH".
bool byte_row(std::string_view row, char& way, nanoseconds& when, uint8_t& value, std::string& where) {
  row_reader p{row};
  while (p.take(" ")) {}
  unsigned v = 0;
  if (!p.take_time(when) || !p.take(" ")) return false;
  if (p.take("> ")) way = '>';
  else if (p.take("< ")) way = '<';
  else return false;
  if (!p.take_hex(2, v)) return false;
  value = static_cast<uint8_t>(v);
  where.clear();
  if (p.done()) return true;
  unsigned adr = 0;
  size_t from = p.at + 2;
  if (way != '>' || !p.take("  0x") || !p.take_hex(4, adr) || !p.take(" ")) return false;
  if (p.at >= row.size() || row[p.at] < '1' || row[p.at] > '4') return false;
  ++p.at;
  if (!p.take("/4") || !p.done()) return false;
  where = std::string(row.substr(from));
  return true;
}

// "init_com drops 0xHH"
bool drop_event(std::string_view text, uint8_t& value) {
  row_reader p{text};
  unsigned v = 0;
  if (!p.take("init_com drops 0x") || !p.take_hex(2, v) || !p.done()) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

// "a byte waits unasked as the frame for 0xHHHH begins"
bool unasked_event(std::string_view text) {
  row_reader p{text};
  unsigned adr = 0;
  return p.take("a byte waits unasked as the frame for 0x") && p.take_hex(4, adr) && p.take(" begins") && p.done();
}
}  // namespace

bool read_trace(std::string_view text, std::vector<trace_run>& runs, std::string& error) {
  runs.clear();
  size_t n = 0, at = 0;
  bool unasked_next = false;
  nanoseconds sent_at{0};
  auto refuse = [&](const std::string& why) {
    error = "line " + std::to_string(n) + ": " + why;
    runs.clear();
    return false;
  };
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view row = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    ++n;
    if (row.size() > longest_row) return refuse("a row longer than " + std::to_string(longest_row) + " characters");
    trace_run fresh;
    if (header_row(row, fresh)) {
      if (runs.size() == most_runs) return refuse("more than " + std::to_string(most_runs) + " runs; not a trace of this tool");
      runs.push_back(std::move(fresh));
      unasked_next = false;
      continue;
    }
    nanoseconds when{0};
    std::string_view what;
    char way = 0;
    uint8_t value = 0;
    std::string where;
    bool is_event = event_row(row, when, what);
    if (!is_event && !byte_row(row, way, when, value, where)) return refuse("not a row of a trace");
    if (runs.empty()) return refuse("a row before the row that names the line (not a trace?)");
    trace_run& r = runs.back();
    if (is_event) {
      uint8_t dropped = 0;
      if (drop_event(what, dropped)) {
        if (r.sent.empty()) r.early.push_back(dropped);
      } else if (unasked_event(what)) {
        unasked_next = true;
      } else if (r.command.empty() && what.rfind("init_com", 0) != 0) {
        r.command = std::string(what);
      }
      continue;  // other events are passed over
    }
    if (way == '>') {
      sent_at = when;
      r.sent.push_back({value, std::move(where), {}, unasked_next});
      unasked_next = false;
      continue;
    }
    if (r.sent.empty()) continue;  // nothing before the first byte sent is an answer
    r.sent.back().answers.push_back({value, when > sent_at ? when - sent_at : nanoseconds(0)});
  }
  // A byte that waited unasked as a frame began was on the line before that frame's first byte:
  // it goes out after the answers of the byte before.
  for (trace_run& r : runs)
    for (size_t k = 0; k < r.sent.size(); ++k) {
      if (!r.sent[k].after_unasked) continue;
      if (k > 0 && !r.sent[k].answers.empty()) {
        trace_run::answer a = r.sent[k].answers.front();
        r.sent[k].answers.erase(r.sent[k].answers.begin());
        auto& before = r.sent[k - 1].answers;
        a.after = before.empty() ? a.after : before.back().after;
        before.push_back(a);
      }
    }
  return true;
}

replayer::reply replayer::feed(uint8_t byte) {
  reply r;
  if (departed_ || past_end_) return r;
  if (next_ == run_.sent.size()) {
    past_end_ = true;
    char b[200];
    std::snprintf(b, sizeof b, "the host sent 0x%02X after the trace's last byte (byte %zu); silent from now on", byte,
                  next_);
    r.said = b;
    return r;
  }
  const trace_run::sent_byte& want = run_.sent[next_];
  if (byte != want.value) {
    departed_ = true;
    char b[200];
    std::snprintf(b, sizeof b, "the host sent 0x%02X where the trace has 0x%02X, %s%s(byte %zu of the trace)", byte,
                  want.value, want.where.empty() ? "" : "at ", want.where.empty() ? "" : (want.where + " ").c_str(),
                  next_ + 1);
    r.said = b;
    return r;
  }
  ++next_;
  r.answers = want.answers;
  return r;
}
