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

// The flag in a sent byte's position: an unasked byte waited as its frame began.
constexpr uint8_t after_unasked = 0x80;

std::vector<trace_run::answer> trace_run::answers_of(size_t k) const {
  size_t from = sent[k].first_answer, to = k + 1 < sent.size() ? sent[k + 1].first_answer : answer_values.size();
  std::vector<answer> out;
  for (size_t i = from; i < to; ++i) out.push_back({answer_values[i], answer_after[i]});
  return out;
}

std::string trace_run::where(size_t k) const {
  int position = sent[k].position & ~after_unasked;
  if (!position) return "";
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X %d/4", sent[k].adr, position);
  return b;
}

trace_reader::trace_reader(std::vector<trace_run>& runs, size_t keep) : runs_(runs), keep_(keep) { runs_.clear(); }

bool trace_reader::refuse(const std::string& why) {
  error_ = "line " + std::to_string(n_) + ": " + why;
  runs_.clear();
  first_.clear();
  last_.clear();
  failed_ = true;
  return false;
}

void trace_reader::close_run() {
  if (current_.number == 0) return;
  if (first_.size() < listed_each_end) {
    first_.push_back(std::move(current_));
  } else {
    last_.push_back(std::move(current_));
    if (last_.size() > listed_each_end) last_.pop_front();
  }
  current_ = {};
}

std::vector<run_names> trace_reader::listed() const {
  std::vector<run_names> out(first_);
  out.insert(out.end(), last_.begin(), last_.end());
  if (current_.number != 0) out.push_back(current_);
  if (out.size() > 2 * listed_each_end) out.erase(out.begin() + listed_each_end);
  return out;
}

bool trace_reader::take(const char* data, size_t size) {
  if (failed_) return false;
  std::string_view text(data, size);
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view piece = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    if (partial_.size() + piece.size() > longest_row) {
      ++n_;
      return refuse("a row longer than " + std::to_string(longest_row) + " characters");
    }
    if (nl == std::string_view::npos) {
      partial_.append(piece);
      break;
    }
    bool ok;
    if (partial_.empty()) {
      ok = row(piece);
    } else {
      partial_.append(piece);
      ok = row(partial_);
      partial_.clear();
    }
    if (!ok) return false;
  }
  return true;
}

bool trace_reader::finish() {
  if (failed_) return false;
  if (!partial_.empty()) {
    std::string last;
    last.swap(partial_);
    if (!row(last)) return false;
  }
  close_run();
  // A byte that waited unasked as a frame began was on the line before that frame's first byte:
  // it goes out after the answers of the byte before, with that one's last time.
  for (trace_run& r : runs_)
    for (size_t k = 1; k < r.sent.size(); ++k) {
      if (!(r.sent[k].position & after_unasked)) continue;
      size_t to = k + 1 < r.sent.size() ? r.sent[k + 1].first_answer : r.answer_values.size();
      size_t first = r.sent[k].first_answer;
      if (first == to) continue;
      if (first > r.sent[k - 1].first_answer) r.answer_after[first] = r.answer_after[first - 1];
      ++r.sent[k].first_answer;
    }
  return true;
}

bool trace_reader::row(std::string_view row) {
  ++n_;
  if (row.size() > longest_row) return refuse("a row longer than " + std::to_string(longest_row) + " characters");
  trace_rows::header head;
  if (trace_rows::read_header(row, head)) {
    if (count_ == most_runs) return refuse("more than " + std::to_string(most_runs) + " runs; not a trace of this tool");
    close_run();
    ++count_;
    current_.number = count_;
    current_.program = head.program;
    current_.started = head.started;
    holding_ = keep_ == 0 || keep_ == count_;
    if (holding_) {
      trace_run fresh;
      fresh.program = std::move(head.program);
      fresh.line = std::move(head.line);
      fresh.started = std::move(head.started);
      runs_.push_back(std::move(fresh));
    }
    unasked_next_ = false;
    return true;
  }
  nanoseconds when{0};
  std::string_view what;
  trace_rows::byte_row b;
  bool is_event = trace_rows::read_event(row, when, what);
  bool is_end = !is_event && trace_rows::read_plain_end(row);
  if (!is_event && !is_end && !trace_rows::read_byte(row, b)) return refuse("not a row of a trace");
  if (count_ == 0) return refuse("a row before the row that names the line (not a trace?)");
  if (is_end) return true;
  if (is_event) {
    uint8_t dropped = 0;
    uint16_t unasked_at = 0;
    if (trace_rows::read_drop_event(what, dropped)) {
      if (holding_ && runs_.back().sent.empty()) runs_.back().early.push_back(dropped);
    } else if (trace_rows::read_unasked_event(what, unasked_at)) {
      unasked_next_ = true;
    } else if (current_.command.empty() && trace_rows::read_command_event(what)) {
      current_.command = std::string(what);
      if (holding_) runs_.back().command = current_.command;
    }
    return true;  // other events are passed over
  }
  if (!holding_) return true;  // read and checked, not held
  trace_run& r = runs_.back();
  if (b.way == '>') {
    sent_at_ = b.when;
    uint8_t position = static_cast<uint8_t>(b.position | (unasked_next_ ? after_unasked : 0));
    r.sent.push_back({static_cast<uint32_t>(r.answer_values.size()), b.adr, b.value, position});
    unasked_next_ = false;
    return true;
  }
  if (r.sent.empty()) return true;  // nothing before the first byte sent is an answer
  r.answer_values.push_back(b.value);
  r.answer_after.push_back(b.when > sent_at_ ? b.when - sent_at_ : nanoseconds(0));
  return true;
}

bool read_trace(std::string_view text, std::vector<trace_run>& runs, std::string& error) {
  trace_reader reader(runs);
  bool ok = reader.take(text.data(), text.size()) && reader.finish();
  error = reader.error();
  return ok;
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
    std::string where = run_.where(next_);
    std::snprintf(b, sizeof b, "the host sent 0x%02X where the trace has 0x%02X, %s%s(byte %zu of the trace)", byte,
                  want.value, where.empty() ? "" : "at ", where.empty() ? "" : (where + " ").c_str(), next_ + 1);
    r.said = b;
    return r;
  }
  r.answers = run_.answers_of(next_);
  ++next_;
  return r;
}
