// The DOS build's way to DOS and the BIOS: software interrupts with the registers they take and
// give, and reads of memory outside the program's one segment (the BIOS data area, the
// environment). Only the DOS platform files and the runtime include it.
#pragma once
#include <cstdint>

// The registers an interrupt call takes and gives. DS and ES are the program's own segment for
// every call made through int_call; the few calls that need another segment say so themselves.
struct dos_regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;  // set on return: DOS's error flag
  bool zero = false;   // set on return: the BIOS keyboard's "no key" flag
};

// int N with `r`; BP, DS and ES are kept whatever the handler does (some BIOSes' scroll call
// does not keep BP).
template <int N>
inline void int_call(dos_regs& r) {
  uint32_t a = r.ax, b = r.bx, c = r.cx, d = r.dx, s = r.si, di = r.di;
  uint8_t cf, zf;
  asm volatile(
      "pushl %%ebp\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "int %[n]\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "popl %%ebp\n\t"
      "setc %[cf]\n\t"
      "setz %[zf]"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(s), "+D"(di), [cf] "=m"(cf), [zf] "=m"(zf)
      : [n] "i"(N)
      : "memory", "cc");
  r.ax = static_cast<uint16_t>(a);
  r.bx = static_cast<uint16_t>(b);
  r.cx = static_cast<uint16_t>(c);
  r.dx = static_cast<uint16_t>(d);
  r.si = static_cast<uint16_t>(s);
  r.di = static_cast<uint16_t>(di);
  r.carry = cf != 0;
  r.zero = zf != 0;
}

inline void dos_call(dos_regs& r) { int_call<0x21>(r); }

// The program's own segment (CS = DS = ES = SS in a .COM).
inline uint16_t own_segment() {
  uint16_t s;
  asm volatile("mov %%ds, %0" : "=r"(s));
  return s;
}

// A byte and a word at seg:off, outside the program's segment.
inline uint8_t far_byte(uint16_t seg, uint16_t off) {
  uint8_t v;
  uint32_t o = off;
  asm volatile("push %%es\n\tmov %w1, %%es\n\tmovb %%es:(%2), %0\n\tpop %%es" : "=q"(v) : "r"(seg), "r"(o) : "memory");
  return v;
}
inline uint16_t far_word(uint16_t seg, uint16_t off) {
  uint16_t v;
  uint32_t o = off;
  asm volatile("push %%es\n\tmov %w1, %%es\n\tmovw %%es:(%2), %0\n\tpop %%es" : "=r"(v) : "r"(seg), "r"(o) : "memory");
  return v;
}

inline void far_put_word(uint16_t seg, uint16_t off, uint16_t v) {
  uint32_t o = off;
  asm volatile("push %%es\n\tmov %w0, %%es\n\tmovw %w2, %%es:(%1)\n\tpop %%es" : : "r"(seg), "r"(o), "r"(v) : "memory");
}

// The BIOS's teletype call (int 10h, AH 0Eh: AL the character, BH the page), which moves the
// cursor and scrolls, and the page shown, in the BIOS data area.
inline constexpr uint16_t bios_teletype = 0x0E00;
inline constexpr uint16_t bios_data = 0x40, bios_page = 0x62;

// The program segment prefix: the program's segment in a .COM.
inline constexpr uint16_t psp_env = 0x2C;  // the environment's segment
inline constexpr uint16_t psp_top = 0x02;  // the first segment past the memory DOS gave the program

// The errno for a DOS error code (int 21h's AX after a carry).
int errno_of_dos(uint16_t code);
// The interrupt vector `n`, and setting it (as int 21h 35h and 25h do).
uint32_t get_vector(uint8_t n);
void set_vector(uint8_t n, uint32_t seg_off);

// What must be put back before the program ends by any way at all (the interrupt vectors it took
// over): run by _Exit, so by exit and abort too.
extern void (*dos_final_step)();
// Says `text` on standard error and ends the program with status 3, as abort does.
[[noreturn]] void dos_fatal(const char* text);
