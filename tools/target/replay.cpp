// read_trace and replayer: the trace's four shapes of row (the header, an event, a byte sent,
// a byte received), read strictly.
#include "target/replay.h"

#include <cstdio>
#include <regex>

namespace {
using std::chrono::nanoseconds;

nanoseconds seconds_of(const std::string& s) {
  // "12.345678": whole seconds and microseconds, exactly.
  size_t dot = s.find('.');
  long long sec = std::stoll(s.substr(0, dot)), us = std::stoll(s.substr(dot + 1));
  return nanoseconds((sec * 1000000 + us) * 1000);
}

uint8_t hex_byte(const std::string& s) { return static_cast<uint8_t>(std::stoul(s, nullptr, 16)); }
}  // namespace

bool read_trace(const std::string& text, std::vector<trace_run>& runs, std::string& error) {
  static const std::regex header(R"(^# 0\.000000 (\S+) trace 1: line (.*), 9600 8N1, (\S*)$)");
  static const std::regex event(R"(^# ([0-9]+\.[0-9]{6}) (.+)$)");
  static const std::regex sent(R"(^ *([0-9]+\.[0-9]{6}) > ([0-9A-F]{2})(  (0x[0-9A-F]{4} [1-4]/4))?$)");
  static const std::regex received(R"(^ *([0-9]+\.[0-9]{6}) < ([0-9A-F]{2})$)");
  static const std::regex drop(R"(^init_com drops 0x([0-9A-F]{2})$)");
  static const std::regex unasked(R"(^a byte waits unasked as the frame for 0x[0-9A-F]{4} begins$)");
  runs.clear();
  size_t n = 0, at = 0;
  bool unasked_next = false;
  nanoseconds sent_at{0};
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string row = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++n;
    std::smatch m;
    if (std::regex_match(row, m, header)) {
      runs.push_back({});
      runs.back().program = m[1];
      runs.back().line = m[2];
      runs.back().started = m[3];
      unasked_next = false;
      continue;
    }
    bool any = std::regex_match(row, m, event) || std::regex_match(row, m, sent) || std::regex_match(row, m, received);
    if (!any) {
      error = "line " + std::to_string(n) + ": not a row of a trace";
      return false;
    }
    if (runs.empty()) {
      error = "line " + std::to_string(n) + ": a row before the row that names the line (not a trace?)";
      return false;
    }
    trace_run& r = runs.back();
    std::smatch e;
    if (std::regex_match(row, m, event)) {
      std::string what = m[2];
      if (std::regex_match(what, e, drop)) {
        if (r.sent.empty()) r.early.push_back(hex_byte(e[1]));
      } else if (std::regex_match(what, unasked)) {
        unasked_next = true;
      } else if (r.command.empty() && what.rfind("init_com", 0) != 0) {
        r.command = what;
      }
      continue;  // other events are passed over
    }
    if (std::regex_match(row, m, sent)) {
      sent_at = seconds_of(m[1]);
      r.sent.push_back({hex_byte(m[2]), m[4], {}, unasked_next});
      unasked_next = false;
      continue;
    }
    std::regex_match(row, m, received);
    if (r.sent.empty()) continue;  // nothing before the first byte sent is an answer
    nanoseconds got = seconds_of(m[1]);
    r.sent.back().answers.push_back({hex_byte(m[2]), got > sent_at ? got - sent_at : nanoseconds(0)});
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
