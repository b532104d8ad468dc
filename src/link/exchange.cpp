// The three exchanges, on nothing but transmite and recive. An answer is compared whole, so a
// cancelled wait (-1) never matches; nothing is retried and the line is never resynchronised.
#include "link/exchange.h"

#include "link/uart.h"

namespace {
bool step(uint8_t out, uint8_t expect) {
  transmite(out);
  return recive() == expect;
}
}  // namespace

bool send_adr(uint16_t adr) {
  uint8_t hi = static_cast<uint8_t>(adr >> 8);
  uint8_t lo = static_cast<uint8_t>(adr & 0xFF);
  return step(hi, hi) && step(lo, lo);
}

bool fetch_byte(uint8_t& byte) {
  if (!step(read_data, read_data)) return false;
  transmite(cmd_read);
  int answer = recive();
  // A cancelled wait for the memory byte is a failure: no byte was read, and a made-up one
  // must not reach the image.
  if (answer < 0) return false;
  byte = static_cast<uint8_t>(answer);
  return true;
}

bool store_byte(uint8_t byte) { return step(byte, byte) && step(cmd_write, byte); }
