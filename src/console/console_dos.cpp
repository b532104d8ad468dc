// The console on DOS, as the system was written for it: the BIOS's text screen (int 10h) in the
// colours DOS left it (grey on black), the BIOS keyboard (int 16h), DOS's EXEC of the command
// interpreter that COMSPEC names, and DOS's breaks taken at the keyboard test (ways_out).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal.h"
#include "runtime/dos.h"
#include "ways_out/breaks_dos.h"
#include "ways_out/ways_out.h"

namespace {
constexpr int columns = 80, rows = 25;
constexpr uint8_t grey_on_black = 0x07;
constexpr int ctrl_c = 3;
// The BIOS keyboard's buffer: the offsets of its head and tail in the BIOS data area, where each
// key is a word, its character in the low byte.
constexpr uint16_t key_head = 0x1A, key_tail = 0x1C;

// EXEC's parameter block (int 21h, 4B00h): the environment (0: a copy of the program's), then
// far pointers to the command tail and the two FCBs.
struct [[gnu::packed]] exec_block {
  uint16_t env;
  uint16_t tail_off, tail_seg;
  uint16_t fcb1_off, fcb1_seg;
  uint16_t fcb2_off, fcb2_seg;
};

// Where EXEC's caller keeps what EXEC may lose: in the code segment, which is all that early DOS
// gives back (CS and IP).
asm(R"(
  .text
dos_exec_ss: .word 0
dos_exec_esp: .long 0
dos_exec_ax: .word 0
dos_exec_cf: .byte 0
)");

// Runs `program` with the parameter block by EXEC; the DOS error code, or 0. SS:SP come back
// from the code segment, and DS and ES from the stack.
[[gnu::noinline]] uint16_t exec(const char* program, exec_block& block) {
  uint32_t a = 0x4B00, d = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(program));
  uint32_t b = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&block));
  asm volatile(
      "pushal\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "movw %%ss, %%cs:dos_exec_ss\n\t"
      "movl %%esp, %%cs:dos_exec_esp\n\t"
      "int $0x21\n\t"
      "movw %%cs:dos_exec_ss, %%ss\n\t"
      "movl %%cs:dos_exec_esp, %%esp\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "movw %%ax, %%cs:dos_exec_ax\n\t"
      "setc %%cs:dos_exec_cf\n\t"
      "popal"
      : "+a"(a)
      : "d"(d), "b"(b)
      : "memory", "cc");
  uint16_t ax, cf;
  asm volatile("movw %%cs:dos_exec_ax, %0\n\tmovzbw %%cs:dos_exec_cf, %1" : "=r"(ax), "=r"(cf));
  return cf ? ax : 0;
}

bool is_file(const std::string& path) {
  dos_regs r;
  r.ax = 0x4300;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path.c_str()));
  dos_call(r);
  return !r.carry && !(r.cx & 0x18);  // neither a folder nor a volume label
}

// Where the interpreter would find `program`: the current folder, then each folder of PATH.
bool found_as_interpreter_would(const std::string& program) {
  if (program.find_first_of(":\\/") != std::string::npos) return is_file(program);
  if (is_file(program)) return true;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(';', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    if (!folder.empty()) {
      char last = folder.back();
      if (last != '\\' && last != '/' && last != ':') folder += '\\';
      if (is_file(folder + program)) return true;
    }
    at = end + 1;
  }
  return false;
}

class dos_console final : public terminal {
 public:
  fault open() override {
    dos_regs r;
    r.ax = 0x0F00;  // the video mode and the page shown
    int_call<0x10>(r);
    page_ = static_cast<uint8_t>(r.bx >> 8);
    guard_ways_out();
    return {};
  }
  void close() override {}

  void clear() override {
    dos_regs r;
    r.ax = 0x0600;  // scroll the whole screen away
    r.bx = grey_on_black << 8;
    r.cx = 0;
    r.dx = ((rows - 1) << 8) | (columns - 1);
    int_call<0x10>(r);
    place(0, 0);
  }

  void move(int col, int row) override {
    if (col < 1 || col > columns || row < 1 || row > rows) return;
    place(col - 1, row - 1);
  }

  // Through the BIOS's teletype call, which moves the cursor and scrolls; a line end is CR LF.
  void put(const char* s) override {
    for (; *s; ++s) {
      if (*s == '\n') teletype('\r');
      teletype(*s);
    }
  }

  int get() override {
    if (pending_) {
      pending_ = false;
      return scan_;
    }
    dos_regs r;
    r.ax = 0x0000;
    int_call<0x16>(r);
    uint8_t ch = static_cast<uint8_t>(r.ax), scan = static_cast<uint8_t>(r.ax >> 8);
    // Ctrl-Break leaves 0000 in the keyboard's buffer: taken here, while no wait polls, it is a
    // key like any other, and its mark goes with it.
    if (r.ax == 0) clear_break();
    if (ch == 0 || (ch == 0xE0 && scan != 0)) {
      pending_ = true;
      scan_ = scan;
      return 0;
    }
    return ch;
  }

  // The break check: a Ctrl-Break, or a Ctrl-C waiting, ends the program here, as DOS's own
  // break check in kbhit would. The look is at the BIOS keyboard's buffer itself (its head and
  // tail in the BIOS data area): the BIOS's own call for it (int 16h, 01h) is the slow way on
  // DOSBox, which takes it for an idle program and gives its time away at every look.
  // The mark is asked after the look at the buffer: Ctrl-Break's interrupt puts its 0000 key in
  // the buffer and sets the mark in one go, so a look that finds the key finds the mark too. Asked
  // only before it, a break between the two was seen as the key alone, which `get` takes, and the
  // mark with it: the wait went on.
  bool hit() override {
    if (pending_) {
      if (break_seen()) end_by_break();
      return true;
    }
    uint16_t head = far_word(bios_data, key_head);
    uint16_t tail = far_word(bios_data, key_tail);
    if (break_seen()) end_by_break();
    if (head == tail) return false;
    if (static_cast<uint8_t>(far_word(bios_data, head)) == ctrl_c) {
      dos_regs r;
      int_call<0x16>(r);  // takes it
      end_by_break();
    }
    return true;
  }

  command_result command(const char* line) override {
    const char* comspec = std::getenv("COMSPEC");
    if (!comspec || !*comspec) return command_result::not_started;
    std::string program(line, std::strcspn(line, " "));
    bool found = found_as_interpreter_would(program);
    // The command tail: its length, " /C " and the line, then CR; at most 126 characters.
    std::string text = std::string(" /C ") + line;
    if (text.size() > 126) return command_result::not_started;
    char tail[128];
    tail[0] = static_cast<char>(text.size());
    std::memcpy(tail + 1, text.data(), text.size());
    tail[1 + text.size()] = '\r';
    uint16_t seg = own_segment();
    exec_block block{0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)), seg, 0x5C, seg, 0x6C, seg};
    std::string interpreter = comspec;
    hand_breaks_back();
    uint16_t err = exec(interpreter.c_str(), block);
    take_breaks_again();
    if (err) return command_result::not_started;
    // COMMAND.COM gives back no status: whether the editor was there is known from the look
    // before the call, which looked where the interpreter looks.
    return found ? command_result::ran : command_result::not_found;
  }

  [[noreturn]] void end(int status) override { std::exit(status); }
  void title(const char*) override {}  // a DOS screen has no title
  // A DOS program polls: there is nothing to sleep on but the next interrupt, and the timer's is
  // 55 ms away.
  void wait(wait_handle, std::chrono::nanoseconds) override {}
  bool sleeps() const override { return false; }

 private:
  void place(int col, int row) {
    dos_regs r;
    r.ax = 0x0200;
    r.bx = page_ << 8;
    r.dx = static_cast<uint16_t>((row << 8) | col);
    int_call<0x10>(r);
  }
  void teletype(char c) {
    dos_regs r;
    r.ax = static_cast<uint16_t>(bios_teletype | static_cast<uint8_t>(c));
    r.bx = static_cast<uint16_t>((page_ << 8) | grey_on_black);
    int_call<0x10>(r);
  }

  uint8_t page_ = 0;
  bool pending_ = false;  // the scan code of an extended key waits
  uint8_t scan_ = 0;
};
}  // namespace

// The console keeps its line ends whatever its mode: nothing to add.
void say_on_stderr(const std::string& text) { std::fputs(text.c_str(), stderr); }

terminal& platform_terminal() {
  static dos_console con;
  return con;
}
