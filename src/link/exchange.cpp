// The three exchanges, on nothing but transmite and recive. An answer is compared whole, so a
// cancelled wait (-1) never matches; nothing is retried and the line is never resynchronised.
#include "link/exchange.h"

#include <csignal>

#include "link/line_watch.h"
#include "link/uart.h"

namespace {
// Where the frame under way stands, for the watchers and a way out alone: the dialogue itself
// keeps none. Plain atomics, since a signal handler reads them (frame_now).
volatile sig_atomic_t place_adr = 0, place_pos = 0;
// The outcome of one step whose answer was `answer` (-1: none came, for ESC or for `stop`).
exchange_result outcome(int position, uint8_t out, uint8_t expect, int answer, const fault& stop) {
  exchange_result r;
  if (answer == expect) return r;
  r.ok = false;
  r.position = position;
  r.sent = out;
  r.expected = expect;
  if (answer >= 0) {
    r.answer = static_cast<uint8_t>(answer);
  } else if (stop) {
    r.what = answer_kind::stopped;
    r.why = stop;
  } else {
    r.what = answer_kind::cancelled;
  }
  if (answer < 0) tell_failure(stop ? &stop : nullptr);
  if (cut_part_way(r)) tell_event(out_of_step_text);
  return r;
}

exchange_result step(int position, uint8_t out, uint8_t expect) {
  tell_frame(static_cast<uint16_t>(place_adr), position);
  place_pos = position;
  transmite(out);
  fault stop;
  int answer = recive(&stop);
  if (position == 4 && answer >= 0) place_pos = 0;  // the fourth answer came: the frame is whole
  return outcome(position, out, expect, answer, stop);
}
}  // namespace

frame_place frame_now() { return {static_cast<uint16_t>(place_adr), static_cast<int>(place_pos)}; }

exchange_result send_adr(uint16_t adr) {
  place_adr = adr;
  uint8_t hi = static_cast<uint8_t>(adr >> 8);
  uint8_t lo = static_cast<uint8_t>(adr & 0xFF);
  // A failed step's result is handed on; a success is made anew, never moved: a result carries
  // a fault, and a move costs as much as the step on a slow machine.
  exchange_result r = step(1, hi, hi);
  if (!r) return r;
  return step(2, lo, lo);
}

exchange_result fetch_byte(uint8_t& byte) {
  exchange_result r = step(3, read_data, read_data);
  if (!r) return r;
  tell_frame(static_cast<uint16_t>(place_adr), 4);
  place_pos = 4;
  transmite(cmd_read);
  fault stop;
  int answer = recive(&stop);
  if (answer >= 0) place_pos = 0;
  // A cancelled wait for the memory byte is a failure: no byte was read, and a made-up one
  // must not reach the image.
  if (answer < 0) return outcome(4, cmd_read, 0, answer, stop);
  byte = static_cast<uint8_t>(answer);
  return {};
}

exchange_result store_byte(uint8_t byte) {
  exchange_result r = step(3, byte, byte);
  if (!r) return r;
  return step(4, cmd_write, byte);
}
