// The target's serial loader, simulated: a frame of four bytes per address, one answer per
// byte, frame positions known by their order alone. Used behind TMS370_LINE=sim, in the
// tests, and by the standalone tms370-target program.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "common/target_memory.h"


// Misbehaviour that tests and tms370-target can switch on.
struct loader_misbehaviour {
  // Answer position `echo_pos` (1..3) of the frame for `echo_adr` with a wrong byte.
  std::optional<uint16_t> echo_adr;
  int echo_pos = 1;
  std::optional<uint16_t> stuck_cell;   // a write there does not take
  std::optional<uint16_t> silent_from;  // no answer from the frame for this address on
  // After answering the command of the frame for `unasked_adr`, send `unasked_value` as well.
  std::optional<uint16_t> unasked_adr;
  uint8_t unasked_value = 0;
};

struct loader {
  std::array<uint8_t, memory_size> mem{};
  loader_misbehaviour misbehaviour;
  int pos = 1;  // the frame position the next byte fills, 1..4
  uint16_t adr = 0;
  uint8_t data = 0;
  bool framed = false;   // a whole frame has been seen, so last_adr means something
  uint16_t last_adr = 0;
  bool silent = false;
};

// What the loader sends back for one byte received: none, one, or (with the unasked-byte
// fault) two bytes; `wrote` when an EEPROM cell was programmed, which takes the target time.
struct loader_answer {
  uint8_t bytes[2];
  int count = 0;
  bool wrote = false;
};

// A loader with the simulated memory: an EEPROM with a recognisable start, a fixed fill
// elsewhere, and the interrupt vectors at the top.
loader make_loader();
uint8_t sim_fill(uint16_t a);
loader_answer loader_feed(loader& l, uint8_t x);
// A board's reset of its loader: the next byte is the first of a frame again.
void loader_reset(loader& l);
