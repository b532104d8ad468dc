// The simulated serial loader's state machine and memory.
#include "sim/loader.h"

#include <cstring>

namespace {
constexpr char eeprom_tag[] = "TMS370 SIM EEPROM";

bool writable(uint16_t a) { return a >= image_start && a <= eeprom_end; }

// Position 1 comes before the low byte. The host walks addresses in order, so the frame
// under way is taken to be the one after the last whole frame (or, for the very first frame,
// the lowest address with this high byte).
uint16_t frame_address(const loader& l, int pos, uint8_t x) {
  if (pos == 2) return static_cast<uint16_t>((l.adr & 0xFF00) | x);
  if (pos > 2) return l.adr;
  if (l.framed) return static_cast<uint16_t>(l.last_adr + 1);
  return static_cast<uint16_t>(x << 8);
}
}  // namespace

uint8_t sim_fill(uint16_t a) {
  if (writable(a)) {
    unsigned k = a - image_start;
    if (k < sizeof eeprom_tag - 1) return static_cast<uint8_t>(eeprom_tag[k]);
    return static_cast<uint8_t>((k & 0xFF) ^ 0xA5);
  }
  if (a >= 0xFFE0) return (a & 1) ? static_cast<uint8_t>(a & 0x1E) : 0x70;  // vectors to 0x70xx
  return static_cast<uint8_t>((a >> 8) ^ (a & 0xFF) ^ 0x3C);
}

loader make_loader() {
  loader l;
  for (unsigned a = 0; a < l.mem.size(); ++a) l.mem[a] = sim_fill(static_cast<uint16_t>(a));
  return l;
}

loader_answer loader_feed(loader& l, uint8_t x) {
  loader_answer ans;
  uint16_t fa = frame_address(l, l.pos, x);
  const loader_misbehaviour& f = l.misbehaviour;
  if (l.pos <= 2 && f.silent_from && fa >= *f.silent_from) l.silent = true;
  uint8_t reply = x;
  switch (l.pos) {
    case 1: l.adr = static_cast<uint16_t>(x << 8); break;
    case 2: l.adr = static_cast<uint16_t>(l.adr | x); break;
    case 3: l.data = x; break;
    default:
      if (x == cmd_write && writable(l.adr) && !(f.stuck_cell && *f.stuck_cell == l.adr)) {
        l.mem[l.adr] = l.data;
        ans.wrote = true;
      }
      // The read command, the write command and anything else all answer the cell's content.
      reply = l.mem[l.adr];
      break;
  }
  if (l.pos <= 3 && f.echo_adr && *f.echo_adr == fa && f.echo_pos == l.pos) reply = static_cast<uint8_t>(reply + 1);
  int pos = l.pos;
  if (pos == 4) {
    l.framed = true;
    l.last_adr = l.adr;
  }
  l.pos = pos == 4 ? 1 : pos + 1;
  if (l.silent) return ans;
  ans.bytes[ans.count++] = reply;
  if (pos == 4 && f.unasked_adr && *f.unasked_adr == l.adr) ans.bytes[ans.count++] = f.unasked_value;
  return ans;
}

void loader_reset(loader& l) { l.pos = 1; }
