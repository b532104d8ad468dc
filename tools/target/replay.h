// A trace of the line (tms370's or tms370-cli's) run again from the target's side: the host's
// bytes are held against those the trace shows sent, and answered as the trace shows received.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// One run of a trace: from the row that names the line to the next such row. A trace holds
// millions of bytes, so each is kept small: a sent byte in 8 bytes, an answer in 9, in chunked
// storage that never copies itself to grow, so that the replay holds less than its trace.
struct trace_run {
  struct answer {
    uint8_t value;
    std::chrono::nanoseconds after;  // how long after its sent byte the trace saw it come
  };
  struct sent_byte {
    uint32_t first_answer;  // its answers' first index; they run to the next byte's first
    uint16_t adr;           // the frame it went in
    uint8_t value;
    uint8_t position;  // 1..4 in that frame, 0 outside a frame
  };
  std::string program, line, started, command;
  std::vector<uint8_t> early;  // what init_com dropped: on the line before the first frame
  std::deque<sent_byte> sent;
  std::deque<uint8_t> answer_values;
  std::deque<std::chrono::nanoseconds> answer_after;

  // The answers the trace shows to sent byte `k`.
  std::vector<answer> answers_of(size_t k) const;
  // Where it went: "0x1E00 4/4", or "" outside a frame.
  std::string where(size_t k) const;
};

// What the list of a trace's runs shows of one: its number (from 1) and its names.
struct run_names {
  size_t number = 0;
  std::string program, started, command;
};

// Reads a trace as it comes, a piece at a time, so that the text is never held whole: its
// runs, or false with `error` ("line 7: ...") for a row of no trace shape. A row longer than
// 4 KiB, a time out of range, more than 65,536 runs are refused the same way. Every row of every
// run is read and checked; with `keep` (a run's number) only that run is held, and of the others
// no more than the list of runs shows (the first and the last `listed_each_end`), so that a
// trace of many runs is held in little more than its one run.
class trace_reader {
 public:
  static constexpr size_t listed_each_end = 10;
  explicit trace_reader(std::vector<trace_run>& runs, size_t keep = 0);
  bool take(const char* data, size_t size);
  bool finish();  // the last row, if it has no line end, and the runs made whole
  const std::string& error() const { return error_; }
  size_t count() const { return count_; }  // every run read, held or not
  // The first and the last runs, in order, for the list of runs.
  std::vector<run_names> listed() const;

 private:
  bool row(std::string_view r);
  bool refuse(const std::string& why);
  void close_run();  // the run read so far goes into the list
  std::vector<trace_run>& runs_;
  size_t keep_ = 0, count_ = 0;
  bool holding_ = false;  // the run being read is held in runs_
  run_names current_;
  std::vector<run_names> first_;
  std::deque<run_names> last_;
  std::string partial_;  // a row begun in one piece and ended in a later one
  std::string error_;
  size_t n_ = 0;
  bool unasked_next_ = false, failed_ = false;
  std::chrono::nanoseconds sent_at_{0};
};

// TRACE's text as its runs, all at once.
bool read_trace(std::string_view text, std::vector<trace_run>& runs, std::string& error);

// The replay of one run.
class replayer {
 public:
  struct reply {
    std::vector<trace_run::answer> answers;
    std::string said;  // what to say once on standard error, if anything
  };
  explicit replayer(const trace_run& run) : run_(run) {}
  reply feed(uint8_t byte);
  // The host sent every byte of the run, as recorded, and nothing past it.
  bool whole() const { return !departed_ && !past_end_ && next_ == run_.sent.size(); }

 private:
  const trace_run& run_;
  size_t next_ = 0;
  bool departed_ = false, past_end_ = false;
};
