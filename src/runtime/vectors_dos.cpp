// The interrupt vector table at 0000:0000, read and written directly, with interrupts held off
// while a vector is half written.
#include <cstdint>

#include "runtime/dos.h"

uint32_t get_vector(uint8_t n) {
  uint16_t at = static_cast<uint16_t>(n * 4);
  return (uint32_t{far_word(0, static_cast<uint16_t>(at + 2))} << 16) | far_word(0, at);
}

void set_vector(uint8_t n, uint32_t seg_off) {
  uint32_t at = n * 4u;
  uint16_t off = static_cast<uint16_t>(seg_off), seg = static_cast<uint16_t>(seg_off >> 16);
  asm volatile(
      "pushfl\n\t"
      "cli\n\t"
      "push %%es\n\t"
      "xorw %%ax, %%ax\n\t"
      "movw %%ax, %%es\n\t"
      "movw %w1, %%es:(%0)\n\t"
      "movw %w2, %%es:2(%0)\n\t"
      "pop %%es\n\t"
      "popfl"
      :
      : "r"(at), "r"(off), "r"(seg)
      : "eax", "memory", "cc");
}
