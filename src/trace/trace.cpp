// The trace: lines formatted into fixed chunks of memory as they happen; the chunks are written
// out once, by trace_finish or by the undo step that every way out runs (so only
// async-signal-safe calls on that path). Where the write-out has got to is kept, so that a
// signal's way out goes on from there.
#include "trace/trace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/escaped.h"
#include "common/uart_regs.h"
#include "link/exchange.h"
#include "link/line_watch.h"
#include "trace/trace_out.h"
#include "trace/trace_rows.h"
#include "ways_out/last_words.h"
#include "ways_out/ways_out.h"

namespace {
using clock_type = std::chrono::steady_clock;

constexpr size_t chunk_size = 1 << 20;
struct chunk {
  char data[chunk_size];
  std::atomic<size_t> used{0};
  std::atomic<chunk*> next{nullptr};
};

std::atomic<chunk*> first{nullptr};
chunk* last = nullptr;
int out_fd = -1;
volatile sig_atomic_t tracing = 0;
char file_name[512];   // escaped
char program_name[32];
std::string traced_line;  // for the failure's event (escaped there, as every event)
clock_type::time_point opened;
struct timespec opened_ts {};

// How far the write-out has got: the chunk and the bytes of it written.
chunk* volatile out_chunk = nullptr;
volatile size_t out_done = 0;
// Said once the terminal is the operator's again: "tms370-cli: trace FILE: REASON; ...".
char complaint[800];
volatile sig_atomic_t complaint_size = 0;

bool sent_in_frame = false;
bool unasked_said = false;

void append(const char* s, size_t n) {
  while (n > 0) {
    if (!last || last->used.load(std::memory_order_relaxed) == chunk_size) {
      chunk* c = new chunk;
      if (last) last->next.store(c, std::memory_order_release);
      else first.store(c, std::memory_order_release);
      last = c;
    }
    size_t used = last->used.load(std::memory_order_relaxed);
    size_t take = n < chunk_size - used ? n : chunk_size - used;
    std::memcpy(last->data + used, s, take);
    last->used.store(used + take, std::memory_order_release);
    s += take;
    n -= take;
  }
}

double seconds() { return std::chrono::duration<double>(clock_type::now() - opened).count(); }

// Outside text in a row (a line's name, an event's words), escaped and cut to `most` characters
// with a mark, so that every row stays far within what the reader takes (4 KiB).
std::string bounded(const std::string& text, size_t most) {
  std::string e = escaped(text);
  if (e.size() <= most) return e;
  return e.substr(0, most - 5) + "[...]";
}

// One row: `n` characters of `buf` (of 600), its line end added here.
void put_row(char* buf, size_t n) {
  buf[n++] = '\n';
  append(buf, n);
}
constexpr size_t row_room = 600;

// "# 12.345678 ended by SIGINT\n", built without allocating, for a signal's way out.
struct end_row {
  char b[160];
  size_t n = 0;
};
end_row signal_end_row(int sig) {
  end_row t;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long sec = now.tv_sec - opened_ts.tv_sec, ns = now.tv_nsec - opened_ts.tv_nsec;
  if (ns < 0) {
    ns += 1000000000L;
    --sec;
  }
  char name[40];
  signal_name(sig, name, sizeof name);
  t.n = trace_rows::put_signal_end(t.b, sizeof t.b - 1, static_cast<unsigned long>(sec < 0 ? 0 : sec),
                                   static_cast<unsigned long>(ns / 1000), name);
  t.b[t.n++] = '\n';
  return t;
}

void keep_complaint(int err) {
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s && n < sizeof complaint - 1) complaint[n++] = *s++;
  };
  put(program_name);
  put(": trace ");
  put(file_name);
  put(": ");
  // glibc's strerror reads a fixed table for the numbers a write gives; no allocation.
  put(std::strerror(err));
  put("; the trace is cut short\n");
  complaint_size = static_cast<sig_atomic_t>(n);
}

void say_complaint() {
  if (complaint_size > 0) trace_say(complaint, static_cast<size_t>(complaint_size));
}

// Writes what is kept from where the write-out stands, then `tail`; waits for a slow reader
// only when `wait`, asking `given_up` meanwhile; the signals held meanwhile where `hold`, so
// that a signal's way out never writes beside it. False, with `err`, when the trace was cut.
bool write_kept(bool wait, bool hold, bool (*given_up)(), const char* tail, size_t tail_size, int& err) {
  trace_out_state st = trace_out_begin(out_fd, hold);
  bool ok = true;
  auto put = [&](const char* data, size_t size, volatile size_t& done) {
    while (ok && done < size) {
      int e = 0;
      size_t w = trace_out_write(out_fd, data + done, size - done, e);
      if (w > 0) {
        done = done + w;
        continue;
      }
      if (e == EAGAIN && wait) {
        trace_out_wait(out_fd, st, given_up ? 50 : -1);
        if (given_up && given_up()) {
          err = ECANCELED;
          ok = false;
        }
        continue;
      }
      err = e;
      ok = false;
    }
  };
  if (!out_chunk) out_chunk = first.load(std::memory_order_acquire);
  while (ok && out_chunk) {
    chunk* c = out_chunk;
    put(c->data, c->used.load(std::memory_order_acquire), out_done);
    if (!ok) break;
    chunk* next = c->next.load(std::memory_order_acquire);
    if (!next) break;
    out_chunk = next;
    out_done = 0;
    // A chunk the file has taken whole is let go, so that memory holds only what the file has
    // not taken yet; only with the signals held, so that no way out is walking the chunks.
    if (hold && st.held && first.load(std::memory_order_acquire) == c) {
      first.store(next, std::memory_order_release);
      delete c;
    }
  }
  volatile size_t tail_done = 0;
  if (ok && tail_size) put(tail, tail_size, tail_done);
  trace_out_end(out_fd, st);
  return ok;
}

// The undo step: on a signal's way out what the file takes at once, then the signal's line;
// at a plain exit (trace_finish never came) everything, waiting for the reader.
void write_out() {
  if (!tracing) return;
  tracing = 0;
  int sig = ending_signal();
  end_row end;
  if (sig) end = signal_end_row(sig);
  else {
    end.n = trace_rows::put_plain_end(end.b, sizeof end.b - 1);
    end.b[end.n++] = '\n';
  }
  int err = 0;
  bool ok = write_kept(sig == 0, sig == 0, nullptr, end.b, end.n, err);
  if (!trace_close(out_fd, err)) ok = false;
  if (!ok) keep_complaint(err);
}
void event_row(const std::string& text) {
  char row[row_room];
  put_row(row, trace_rows::put_event(row, row_room - 1, seconds(), bounded(text, 500).c_str()));
}

// Each event also writes out what the file takes at once (a pass's bytes before it), so that a
// kill or a crash leaves the trace up to the last event; a FIFO whose reader is slow keeps the
// rest for later, and a file that fails is said at the end.
void event_now(const std::string& text) {
  if (!tracing) return;
  event_row(text);
  int err = 0;
  write_kept(false, true, nullptr, nullptr, 0, err);
}

// The trace as a watcher of the line: its bytes, the exchanges' frames and failures, and the
// events the programs tell around them.
struct trace_watch final : line_watcher {
  void sent(uint8_t value) override {
    if (!tracing) return;
    sent_in_frame = true;
    char row[row_room];
    frame_place at = frame_now();
    put_row(row, trace_rows::put_sent(row, row_room - 1, seconds(), value, at.adr, at.position));
  }
  void received(uint8_t value) override {
    if (!tracing) return;
    char row[row_room];
    put_row(row, trace_rows::put_received(row, row_room - 1, seconds(), value));
  }
  void emptied(uint8_t value, bool looked) override {
    // init_com's first read does not look first: what it takes may be no byte at all.
    if (tracing) event_row(looked ? trace_rows::drop_event(value) : trace_rows::blind_event(value));
  }
  void looked(uint8_t lsr) override {
    if (!tracing || !(lsr & uart_regs::lsr_dr) || frame_now().position != 1 || sent_in_frame || unasked_said) return;
    // A byte is there before the frame's first one has gone out: the target sent it unasked
    // (or late), and it will be taken as the first echo.
    unasked_said = true;
    event_row(trace_rows::unasked_event(frame_now().adr));
  }
  // Where the frame stands is the exchanges' to say (frame_now); told of a frame's start, the
  // trace only begins to watch it afresh.
  void frame(uint16_t, int position) override {
    if (position == 1) {
      sent_in_frame = false;
      unasked_said = false;
    }
  }
  void failed(const fault* stop) override {
    if (!tracing) return;
    char where[32];
    frame_place at = frame_now();
    std::snprintf(where, sizeof where, " at 0x%04X %d/4", at.adr, at.position);
    std::string on = " on " + traced_line;
    if (!stop) event_now(std::string("ESC") + where + on);
    else if (stop->cause == fault_cause::no_answer) event_now(stop->reason + where + on);
    else
      event_now("the line went away (" + (stop->reason.empty() ? std::string(std::strerror(stop->err)) : stop->reason) +
                ")" + where + on);
  }
  void event(const std::string& text) override { event_now(text); }
};
trace_watch watch;
}  // namespace

void trace_start(int fd, const std::string& file, const std::string& program, const std::string& line_name) {
  // A trace of its own: nothing kept from one before it (a test starts several).
  for (chunk* c = first.exchange(nullptr); c;) {
    chunk* next = c->next.load();
    delete c;
    c = next;
  }
  last = nullptr;
  out_chunk = nullptr;
  out_done = 0;
  complaint_size = 0;
  out_fd = fd;
  std::snprintf(file_name, sizeof file_name, "%s", escaped(file).c_str());
  std::snprintf(program_name, sizeof program_name, "%s", program.c_str());
  traced_line = line_name;
  opened = clock_type::now();
  clock_gettime(CLOCK_MONOTONIC, &opened_ts);
  std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", utc);
  tracing = 1;
  add_last_word(last_word_slot::trace, write_out);
  add_last_word(last_word_slot::said_after, say_complaint);
  watch_line(&watch);
  char row[row_room];
  put_row(row, trace_rows::put_header(row, row_room - 1, program.c_str(), bounded(line_name, 400).c_str(), when));
}

bool trace_finish(const std::string& ended, bool (*given_up)()) {
  if (!tracing) return complaint_size == 0;
  event_now("ended: " + ended);
  int err = 0;
  bool ok = write_kept(true, true, given_up, nullptr, 0, err);
  tracing = 0;
  drop_last_word(last_word_slot::trace, write_out);
  if (!trace_close(out_fd, err)) ok = false;
  if (!ok) keep_complaint(err);
  return ok;
}
