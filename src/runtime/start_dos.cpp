// The DOS build's start and end: a .COM's entry at 0x100, its memory cut to what it uses (so that
// the image buffer and the editor find room), the constructors, main, and exit with its steps.
#include <cstdint>
#include <cstdlib>

#include "runtime/dos.h"

extern "C" {
extern char __bss_start[], __bss_end[], __stack_top[];
using init_fn = void (*)();
extern init_fn __init_array_start[], __init_array_end[];
void* __dso_handle = nullptr;
void dos_constructors();
}

// DOS hands a .COM all of its memory and a stack at the top of the segment. The entry first
// makes sure of a 386, in instructions an 8086 has (the rest of the program is 386 code, which an
// 8086 or a 286 would run into the weeds): an 8086 keeps FLAGS' bits 12-15 set whatever is
// popped into them, a 286 in real mode keeps bits 12-14 clear; a 386 takes what it is given. The
// flags go back as DOS left them. Up to `_start_386` only 8086 instructions stand (a test reads
// them back from the program). Then it checks that the segment has room for the heap and the
// stack, moves the stack to its own place, zeroes the data that the file does not hold, gives
// back every paragraph past the stack, and runs the constructors, main and exit with main's
// status.
asm(R"(
  .section .text.start,"ax"
  .globl _start, _start_386
_start:
  pushfw
  pushfw
  popw %ax
  andw $0x0FFF, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  andw $0xF000, %ax
  cmpw $0xF000, %ax
  je 2f
  orw $0x7000, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  testw $0x7000, %ax
  jnz 3f
2:
  popfw
  movw $0x4000, %ax
  movw $2, %bx
  movw $needs_386_end - needs_386, %cx
  movw $needs_386, %dx
  int $0x21
  movw $0x4C01, %ax
  int $0x21
3:
  popfw
_start_386:
  cld
  movw %cs:2, %ax
  movw %cs, %bx
  subw %bx, %ax
  movl $__stack_top + 15, %ecx
  shrl $4, %ecx
  cmpw %cx, %ax
  jae 1f
  movw $no_room, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4C01, %ax
  int $0x21
1:
  movl $__stack_top, %esp
  movl $__bss_start, %edi
  movl $__bss_end, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  movl $__stack_top + 15, %ebx
  shrl $4, %ebx
  movb $0x4A, %ah
  int $0x21
  calll dos_constructors
  calll main
  pushl %eax
  calll exit
no_room:
  .ascii "tms370: not enough memory to start\r\n$"
needs_386:
  .ascii "tms370: needs a 386 or later\r\n"
needs_386_end:
  .text
)");

void (*dos_final_step)() = nullptr;

namespace {
constexpr int most_at_exit = 32;
struct at_exit_entry {
  void (*fn)(void*);
  void* arg;
};
at_exit_entry at_exits[most_at_exit];
int at_exit_count = 0;

void call_plain(void* f) { reinterpret_cast<void (*)()>(f)(); }
}  // namespace

extern "C" {
void dos_constructors() {
  for (init_fn* f = __init_array_start; f != __init_array_end; ++f) (*f)();
}

int __cxa_atexit(void (*fn)(void*), void* arg, void*) {
  if (at_exit_count == most_at_exit) return -1;
  at_exits[at_exit_count++] = {fn, arg};
  return 0;
}

int atexit(void (*fn)()) noexcept { return __cxa_atexit(call_plain, reinterpret_cast<void*>(fn), nullptr); }

void _Exit(int status) noexcept {
  if (dos_final_step) dos_final_step();
  dos_regs r;
  r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  dos_call(r);
  for (;;) {
  }
}

void exit(int status) noexcept {
  while (at_exit_count > 0) {
    at_exit_entry e = at_exits[--at_exit_count];
    e.fn(e.arg);
  }
  _Exit(status);
}

void abort() noexcept {
  static const char text[] = "tms370: abnormal program end\r\n";
  dos_regs r;
  r.ax = 0x4000;
  r.bx = 2;
  r.cx = sizeof text - 1;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text));
  dos_call(r);
  _Exit(3);
}

void __cxa_pure_virtual() { abort(); }
}
