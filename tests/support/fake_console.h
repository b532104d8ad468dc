// A console for tests: an 80x25 character grid, keys from a list, the program's end as an
// exception, command calls recorded.
#pragma once
#include <array>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"

struct program_end {
  int status;
};
struct program_break {};  // Ctrl-C seen by kbhit: the platform's break

struct test_stuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class fake_console final : public console {
 public:
  static constexpr int cols = 80, rows = 25;
  fake_console();

  // Keys the operator types; `after_polls` holds a key back from kbhit until it has been
  // polled that many times in all, as a key pressed while a wait goes on.
  void type(std::initializer_list<int> codes);
  void type(const std::string& chars);
  void type_after(long after_polls, int code);
  // A key pressed once the waits are over, at a prompt: kbhit never sees it.
  void type_later(int code);

  std::string row(int r) const;  // row r (from 1), trailing blanks cut
  int cursor_col() const { return col_; }
  int cursor_row() const { return row_; }
  size_t keys_left() const { return keys_.size(); }
  long polls() const { return polls_; }

  std::vector<std::string> commands;
  std::vector<std::string> titles;
  int clears = 0;
  long poll_limit = 20'000'000;  // a wait that never ends fails the test instead of hanging it

  void clear() override;
  void move(int col, int row) override;
  void put(const char* s) override;
  int get() override;
  bool hit() override;
  command_result command(const char* line) override {
    commands.push_back(line);
    put(command_says.c_str());
    return command_gives;
  }
  command_result command_gives = command_result::ran;  // what a command comes to
  std::string command_says;                            // and what its interpreter prints
  void title(const char* text) override { titles.push_back(text); }
  [[noreturn]] void end(int status) override { throw program_end{status}; }

 private:
  struct key {
    int code;
    long after;
  };
  std::array<std::string, rows> grid_;
  int col_ = 1, row_ = 1;
  std::deque<key> keys_;
  long polls_ = 0;
};
