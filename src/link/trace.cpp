// The trace: lines formatted into fixed chunks of memory as they happen; the chunks are written
// out once, by trace_finish or by the undo step that every way out runs (so only
// async-signal-safe calls on that path).
#include "link/trace.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/last_words.h"
#include "common/uart_regs.h"
#include "link/trace_out.h"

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
char file_name[512];
clock_type::time_point opened;
std::string cancelled_words;

uint16_t frame_adr = 0;
int frame_pos = 0;
bool sent_in_frame = false;
bool unasked_said = false;
bool lsr_dr_seen = false;  // the last LSR read showed a byte waiting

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

void line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void line(const char* fmt, ...) {
  char buf[600];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof buf - 1 ? static_cast<size_t>(n) : sizeof buf - 2;
  buf[len++] = '\n';
  append(buf, len);
}

// Writes every chunk once; the first write error stops the trace and is said on standard error.
void write_out() {
  if (!tracing) return;
  tracing = 0;
  bool ok = true;
  int err = 0;
  for (chunk* c = first.load(std::memory_order_acquire); c && ok; c = c->next.load(std::memory_order_acquire)) {
    size_t used = c->used.load(std::memory_order_acquire);
    ok = trace_write(out_fd, c->data, used, err);
  }
  if (!trace_close(out_fd, err)) ok = false;
  if (!ok) trace_say_error(file_name, err);
}
}  // namespace

void trace_start(int fd, const std::string& file, const std::string& program, const std::string& line_name,
                 const std::string& cancel_words) {
  out_fd = fd;
  std::snprintf(file_name, sizeof file_name, "%s", file.c_str());
  opened = clock_type::now();
  cancelled_words = cancel_words;
  std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", utc);
  tracing = 1;
  add_last_word(last_word_slot::trace, write_out);
  line("# %.6f %s trace 1: line %s, 9600 8N1, %s", 0.0, program.c_str(), line_name.c_str(), when);
}

bool trace_on() { return tracing; }

void trace_event(const std::string& text) {
  if (tracing) line("# %.6f %s", seconds(), text.c_str());
}

void trace_frame(uint16_t adr, int position) {
  frame_adr = adr;
  frame_pos = position;
  if (position == 1) {
    sent_in_frame = false;
    unasked_said = false;
  }
}

void trace_failure(bool gone, const fault& why) {
  if (!tracing) return;
  char where[32];
  std::snprintf(where, sizeof where, " at 0x%04X %d/4", frame_adr, frame_pos);
  if (gone) {
    trace_event("the line went away (" + (why.reason.empty() ? std::string(std::strerror(why.err)) : why.reason) + ")" +
                where);
  } else {
    trace_event(cancelled_words + where);
  }
  trace_event("the target's loader may now be out of step; reset it before the next transfer");
}

void trace_finish() {
  write_out();
  drop_last_word(last_word_slot::trace, write_out);
}

uint8_t traced_port::in(uint16_t port) {
  uint8_t v = inner_.in(port);
  if (!tracing || dlab_) return v;
  if (port == uart_regs::com1 + uart_regs::rbr) {
    // init_com's first read does not look first: what it takes may be no byte at all.
    if (frame_pos == 0 && lsr_dr_seen) line("# %.6f init_com drops 0x%02X", seconds(), v);
    else if (frame_pos == 0) line("# %.6f init_com empties the receiver blind (reads 0x%02X)", seconds(), v);
    else line("%13.6f < %02X", seconds(), v);
    lsr_dr_seen = false;
    return v;
  }
  if (port == uart_regs::com1 + uart_regs::lsr) lsr_dr_seen = v & uart_regs::lsr_dr;
  if (port == uart_regs::com1 + uart_regs::lsr && (v & uart_regs::lsr_dr) && frame_pos == 1 && !sent_in_frame &&
      !unasked_said) {
    // A byte is there before the frame's first one has gone out: the target sent it unasked
    // (or late), and it will be taken as the first echo.
    unasked_said = true;
    line("# %.6f a byte waits unasked as the frame for 0x%04X begins", seconds(), frame_adr);
  }
  return v;
}

void traced_port::out(uint16_t port, uint8_t value) {
  inner_.out(port, value);
  if (port == uart_regs::com1 + uart_regs::lcr) dlab_ = value & uart_regs::lcr_dlab;
  if (!tracing || dlab_ || port != uart_regs::com1 + uart_regs::thr) return;
  sent_in_frame = true;
  if (frame_pos == 0) line("%13.6f > %02X", seconds(), value);
  else line("%13.6f > %02X  0x%04X %d/4", seconds(), value, frame_adr, frame_pos);
}
