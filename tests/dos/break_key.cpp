// The tests' Ctrl-Break for DOSBox 0.74, whose BIOS leaves Ctrl+Pause unhandled: a resident
// keyboard hook that takes the Pause key's scan codes while Ctrl is held (E1 1D 45 as it goes
// down, E1 9D C5 as it comes up) and, as it goes down, does what a PC's BIOS does for
// Ctrl-Break: the keyboard's buffer emptied and a 0000 key put in it, the break flag in the
// BIOS data area set, and int 1Bh called. Every other scan code goes on to the BIOS as before.
// Run it once before the program under test.
#include <cstdint>

#include "runtime/dos.h"

asm(R"(
  .text
  .globl break_key_isr, break_key_old
break_key_old: .long 0
break_key_rest: .byte 0
break_key_isr:
  pushw %ax
  pushw %ds
  movw $0x40, %ax
  movw %ax, %ds
  inb $0x60, %al
  cmpb $2, %cs:break_key_rest
  je 5f
  cmpb $1, %cs:break_key_rest
  je 6f
  cmpb $0xE1, %al
  jne 3f
  testb $0x04, 0x17
  jz 3f
  movb $2, %cs:break_key_rest
  jmp 1f
5:
  decb %cs:break_key_rest
  cmpb $0x1D, %al
  jne 1f
  movb $0x80, 0x71
  movw 0x80, %ax
  movw %ax, 0x1A
  pushw %bx
  movw %ax, %bx
  movw $0, (%bx)
  popw %bx
  addw $2, %ax
  movw %ax, 0x1C
  int $0x1B
  jmp 1f
6:
  decb %cs:break_key_rest
1:
  inb $0x61, %al
  orb $0x80, %al
  outb %al, $0x61
  andb $0x7F, %al
  outb %al, $0x61
  movb $0x20, %al
  outb %al, $0x20
  popw %ds
  popw %ax
  iretw
3:
  popw %ds
  popw %ax
  ljmpw *%cs:break_key_old
)");

extern "C" {
extern uint32_t break_key_old;
void break_key_isr();
extern char __stack_top[];
}

int main() {
  break_key_old = get_vector(0x09);
  set_vector(0x09, (uint32_t{own_segment()} << 16) | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(break_key_isr)));
  static const char said[] = "break key resident\r\n$";
  dos_regs r;
  r.ax = 0x0900;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(said));
  dos_call(r);
  r = {};
  r.ax = 0x3100;  // stay resident, the whole image
  r.dx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__stack_top) + 15) >> 4);
  dos_call(r);
  return 1;
}
