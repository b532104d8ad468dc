// The frames of the target's serial loader: address high, address low, data, command; each byte
// answered by one byte before the next goes out.
#pragma once
#include <cstdint>

#include "common/fault.h"
#include "common/target_memory.h"

// What an exchange came to: success, or which step of the frame failed, what was sent and
// expected there, and what came instead.
enum class answer_kind {
  wrong_byte,  // an answer came, and it was not the one expected
  cancelled,   // the operator gave the wait up with ESC
  stopped,     // the line stopped: it went away, or tms370-cli's time limit ran out (`why` says)
};
struct exchange_result {
  bool ok = true;
  int position = 0;  // the failed step's place in the frame, 1..4
  uint8_t sent = 0;
  uint8_t expected = 0;  // the echo, or at position 4 of a write the byte written
  answer_kind what = answer_kind::wrong_byte;
  uint8_t answer = 0;  // with answer_kind::wrong_byte
  fault why;           // with answer_kind::stopped: why the line stopped
  explicit operator bool() const { return ok; }
};

// A frame cut before its fourth answer (ESC, a wrong echo at bytes 1-3, no answer, the line
// gone) leaves the loader waiting for the rest of it; a complete frame whose read-back differed
// leaves it in step, ready for the next address high byte.
inline bool cut_part_way(const exchange_result& r) { return !r.ok && (r.what != answer_kind::wrong_byte || r.position < 4); }
// What is said, to the operator and in the trace, after a frame cut part-way.
inline constexpr const char* out_of_step_text =
    "the target's loader may now be out of step; reset it before the next transfer";

// Where the frame under way stands, for a way out to say: its address and the position (1..4)
// whose answer is awaited; position 0 between frames (the last one complete) or before any.
// Read from a signal handler: plain atomics only.
struct frame_place {
  uint16_t adr;
  int position;
};
frame_place frame_now();

exchange_result send_adr(uint16_t adr);
// Completes a read frame; on success `byte` holds the target's memory byte.
exchange_result fetch_byte(uint8_t& byte);
// Completes a write frame; succeeds only when the target's read-back equals `byte`.
exchange_result store_byte(uint8_t byte);
