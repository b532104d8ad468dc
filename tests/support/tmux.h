// The real program in a real terminal: a private tmux server with one 80x25 window.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class tmux_session {
 public:
  // Runs `command` through /bin/sh in `dir`, in a new window of `cols` x `rows`.
  tmux_session(const std::string& dir, const std::string& command, int cols = 80, int rows = 25);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  void keys(const std::string& names);    // tmux key names: "Escape", "Up", "1", "C-c"
  void literal(const std::string& text);  // typed as it stands
  std::vector<std::string> screen();      // the rows, from 1, trailing blanks cut
  std::pair<int, int> cursor();           // column and row, from 1
  std::string title();                    // the pane's title, as the program set it
  // Waits until `ok` holds for the screen; false after `most`.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok,
                std::chrono::milliseconds most = std::chrono::milliseconds(10000));
  bool wait_row(int row, const std::string& text, std::chrono::milliseconds most = std::chrono::milliseconds(10000));
  std::string dump();  // the screen as text, for failure messages

 private:
  std::string tmux(const std::string& args);
  std::string socket_;
};

// Quotes for /bin/sh.
std::string sh_quote(const std::string& s);
// Waits for a file to appear and returns its content (empty after `most`).
std::string wait_file(const std::string& path, std::chrono::milliseconds most = std::chrono::milliseconds(10000));

// Where tmux is not installed, a test that drives a terminal reports itself skipped, with the
// reason, instead of failing or passing without a look.
bool tmux_missing();
#define SKIP_WITHOUT_TMUX() \
  if (tmux_missing()) GTEST_SKIP() << "no tmux (Debian: tmux)"
