// A trace of the line (tms370's or tms370-cli's) run again from the target's side: the host's
// bytes are held against those the trace shows sent, and answered as the trace shows received.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One run of a trace: from the row that names the line to the next such row.
struct trace_run {
  struct answer {
    uint8_t value;
    std::chrono::nanoseconds after;  // how long after its sent byte the trace saw it come
  };
  struct sent_byte {
    uint8_t value;
    std::string where;  // "0x1E00 4/4", or empty for a byte sent outside a frame
    std::vector<answer> answers;
    bool after_unasked = false;  // a byte waited unasked as its frame began
  };
  std::string program, line, started, command;
  std::vector<uint8_t> early;  // what init_com dropped: on the line before the first frame
  std::vector<sent_byte> sent;
};

// TRACE's text as its runs; false with `error` ("line 7: ...") for a row of no trace shape.
// A row longer than 4 KiB, a time out of range, more than 65,536 runs are refused the same way.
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
