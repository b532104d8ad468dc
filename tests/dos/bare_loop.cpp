// The bare polling loop that the DOS benchmark holds tms370 against: COM1 set to 9600 baud 8N1,
// then the EEPROM's 512 read frames, each byte sent when LSR says the transmitter is empty and
// its answer taken when LSR says it has come. Nothing else: no keyboard, no checks, no file.
#include <cstdint>

#include "common/target_memory.h"
#include "common/uart_regs.h"

namespace {
using namespace uart_regs;

uint8_t in(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
void out(uint16_t port, uint8_t v) { asm volatile("outb %b0, %w1" : : "a"(v), "Nd"(port)); }

void exchange(uint8_t b) {
  while ((in(com1 + lsr) & (lsr_thre | lsr_temt)) != (lsr_thre | lsr_temt)) {
  }
  out(com1 + thr, b);
  while (!(in(com1 + lsr) & lsr_dr)) {
  }
  in(com1 + rbr);
}
}  // namespace

int main() {
  in(com1 + rbr);
  out(com1 + lcr, lcr_dlab);
  out(com1 + dll, divisor_9600 & 0xFF);
  out(com1 + dlm, divisor_9600 >> 8);
  out(com1 + lcr, lcr_8n1);
  if (in(com1 + lsr) & lsr_dr) in(com1 + rbr);
  for (uint32_t adr = image_start; adr <= eeprom_end; ++adr) {
    exchange(static_cast<uint8_t>(adr >> 8));
    exchange(static_cast<uint8_t>(adr));
    exchange(read_data);
    exchange(cmd_read);
  }
  return 0;
}
