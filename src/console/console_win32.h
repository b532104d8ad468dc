// The console on Windows: the C runtime's console input, virtual terminal sequences for the
// screen where the console has them and the console API otherwise.
#pragma once
#include <chrono>
#include <deque>

#include "console/terminal.h"
#include "console/keys.h"

// What the C runtime's _getch gives, turned into the system's codes: the 0xE0 that starts a
// grey key is reported as 0, so that every extended key is 0 and then its scan code.
int pc_code(int crt_code, bool second);

// The console modes the program runs in, from those it found: input without line editing, echo
// or Ctrl-C processing (Ctrl-C is a key); output processed, so that "\n" starts the next row at
// column 1 (DISABLE_NEWLINE_AUTO_RETURN cleared), with virtual terminal sequences where `vt`.
unsigned long console_in_mode(unsigned long found);
unsigned long console_out_mode(unsigned long found, bool vt);

class win32_console final : public terminal {
 public:
  fault open() override;
  void close() override;
  ~win32_console() override { close(); }

  void clear() override;
  void move(int col, int row) override;
  void put(const char* s) override;
  int get() override;
  bool hit() override;
  command_result command(const char* line) override;
  [[noreturn]] void end(int status) override;
  void wait(wait_handle h, std::chrono::nanoseconds most) override;
  // The port's bounded read may be the wait: the keyboard is looked at between reads, at least
  // every 10 ms, as a wait's keyboard tests do.
  bool waits_in_reads() const override { return true; }
  bool begin_read(std::chrono::nanoseconds longest) override;
  void title(const char* text) override;

 private:
  void take();  // one key from the runtime into keys_, both codes of an extended key
  bool take_ctrl_c();  // a Ctrl-C that came as a control event, into keys_ as the key 3
  std::deque<key_code> keys_;
  bool key_may_wait_ = false;  // a wait saw the console's input ready: the next test looks
  bool input_woke_ = true;     // and the next wait first drops what is no key
  std::chrono::steady_clock::time_point last_look_{};
  bool opened_ = false;
  bool vt_ = false;
};
