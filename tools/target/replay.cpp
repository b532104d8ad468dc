// read_trace and replayer: the trace's rows read by the parser that stands beside their writer
// (trace/trace_rows.h), every row bounded, so that no trace from the field can crash or exhaust
// the replay.
#include "target/replay.h"

#include <cstdio>
#include <string_view>

#include "trace/trace_rows.h"

namespace {
using std::chrono::nanoseconds;

// No row the writers make is longer; a longer one is no trace's.
constexpr size_t longest_row = 4096;
// Far more runs than a trace of this tool holds; more would take memory without end.
constexpr size_t most_runs = 65536;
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
    trace_rows::header head;
    if (trace_rows::read_header(row, head)) {
      if (runs.size() == most_runs) return refuse("more than " + std::to_string(most_runs) + " runs; not a trace of this tool");
      trace_run fresh;
      fresh.program = std::move(head.program);
      fresh.line = std::move(head.line);
      fresh.started = std::move(head.started);
      runs.push_back(std::move(fresh));
      unasked_next = false;
      continue;
    }
    nanoseconds when{0};
    std::string_view what;
    trace_rows::byte_row b;
    bool is_event = trace_rows::read_event(row, when, what);
    bool is_end = !is_event && trace_rows::read_plain_end(row);
    if (!is_event && !is_end && !trace_rows::read_byte(row, b)) return refuse("not a row of a trace");
    if (runs.empty()) return refuse("a row before the row that names the line (not a trace?)");
    trace_run& r = runs.back();
    if (is_end) continue;
    if (is_event) {
      uint8_t dropped = 0;
      uint16_t unasked_at = 0;
      if (trace_rows::read_drop_event(what, dropped)) {
        if (r.sent.empty()) r.early.push_back(dropped);
      } else if (trace_rows::read_unasked_event(what, unasked_at)) {
        unasked_next = true;
      } else if (r.command.empty() && what.rfind("init_com", 0) != 0) {
        r.command = std::string(what);
      }
      continue;  // other events are passed over
    }
    const char way = b.way;
    const nanoseconds at_time = b.when;
    if (way == '>') {
      sent_at = at_time;
      r.sent.push_back({b.value, std::move(b.where), {}, unasked_next});
      unasked_next = false;
      continue;
    }
    if (r.sent.empty()) continue;  // nothing before the first byte sent is an answer
    r.sent.back().answers.push_back({b.value, at_time > sent_at ? at_time - sent_at : nanoseconds(0)});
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
