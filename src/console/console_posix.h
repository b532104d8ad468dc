// The console on a POSIX terminal: raw keyboard input, ANSI screen control, the terminal
// restored on every way out.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fault.h"
#include "console/keys.h"
#include "console/terminal.h"

class posix_console final : public terminal {
 public:
  // Takes over the terminal on standard input and output. Fails when standard input is not a
  // terminal. Only one can be open at a time.
  fault open() override;
  // Hands the terminal back as it was found; also done by end(), exit and the fatal signals.
  void close() override;
  ~posix_console() override { close(); }

  void clear() override;
  void move(int col, int row) override;
  void put(const char* s) override;
  int get() override;
  bool hit() override;
  command_result command(const char* line) override;
  [[noreturn]] void end(int status) override;
  void title(const char* text) override;
  void wait(wait_handle fd, std::chrono::nanoseconds most) override;
  // With the key watch running, the line's wait may be a read of its device (console/key_watch.h).
  bool waits_in_reads() const override { return watched_; }
  bool begin_read(std::chrono::nanoseconds longest) override;
  void end_read() override;

 private:
  void write_all(const char* s, size_t n, bool screen = true);
  void redraw_if_continued();
  bool fill(int timeout_ms);   // reads what the terminal has; false on nothing within the time
  void decode(bool final);
  [[noreturn]] void lost_input();

  std::vector<uint8_t> raw_;    // bytes read but not yet decoded
  std::vector<key_code> keys_;  // decoded codes waiting for get()
  size_t next_ = 0;
  std::chrono::steady_clock::time_point last_byte_{};  // when the terminal last sent something
  std::chrono::steady_clock::time_point last_look_{};  // when a keyboard test last looked
  bool opened_ = false;
  bool key_may_wait_ = false;  // a wait saw the terminal ready: the next keyboard test looks
  bool titles_ = false;  // the title's sequences are sent
  bool watched_ = false;  // the key watch runs
  std::string shown_;    // what was written since the screen was last cleared
};
