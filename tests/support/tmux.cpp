// tmux driven through its command line; each session has a socket of its own.
#include "support/tmux.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

// Builds tmux command lines, runs them through popen and parses what they print. Sending keys and
// reading the screen, the cursor or the title take one tmux run each, and the waits repeat such a
// reading until it fits or time is up. Free text for the shell passes through sh_quote, which
// closes the quote, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

tmux_session::tmux_session(const std::string& dir, const std::string& command, int cols, int rows) {
  // The count gives two sessions in one folder different sockets: tmux1.sock, then tmux2.sock.
  static int sessions = 0;
  socket_ = dir + "/tmux" + std::to_string(++sessions) + ".sock";
  tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -c " +
       sh_quote(dir) + " " + sh_quote(command));
  // A status line would take a row of the terminal away from the program.
  tmux("set-option -g status off");
}

tmux_session::~tmux_session() { tmux("kill-server"); }

std::string tmux_session::tmux(const std::string& args) {
  std::string cmd = "TERM=xterm tmux -S " + sh_quote(socket_) + " " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The names go unquoted, so that "Up 1" is two keys, sent in that order.
void tmux_session::keys(const std::string& names) { tmux("send-keys " + names); }
void tmux_session::literal(const std::string& text) { tmux("send-keys -l " + sh_quote(text)); }

std::vector<std::string> tmux_session::screen() {
  std::istringstream in(tmux("capture-pane -p"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    // On a blank row npos + 1 is 0, and the whole row is cut.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

std::pair<int, int> tmux_session::cursor() {
  std::istringstream in(tmux("display-message -p '#{cursor_x} #{cursor_y}'"));
  // With no output both stay -1 and the result is 0, 0, which is no place on a screen counted from
  // 1.
  int x = -1, y = -1;
  in >> x >> y;
  return {x + 1, y + 1};
}

std::string tmux_session::title() {
  std::string t = tmux("display-message -p '#{pane_title}'");
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

bool tmux_session::wait_for(const std::function<bool(const std::vector<std::string>&)>& ok,
                            std::chrono::milliseconds most) {
  auto until = std::chrono::steady_clock::now() + most;
  // The screen is looked at once at least, even when `most` is 0.
  do {
    if (ok(screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool tmux_session::wait_row(int row, const std::string& text, std::chrono::milliseconds most) {
  return wait_for([&](const std::vector<std::string>& s) { return static_cast<int>(s.size()) >= row && s[row - 1] == text; },
                  most);
}

std::string tmux_session::dump() {
  std::string d;
  int r = 1;
  for (const auto& line : screen()) d += std::to_string(r++) + "|" + line + "\n";
  return d;
}

std::string wait_file(const std::string& path, std::chrono::milliseconds most) {
  auto until = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < until) {
    if (file_exists(path)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the writer finish
      std::ifstream in(path);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // To the caller a file that never came looks the same as an empty one.
  return {};
}

bool tmux_missing() {
  // The static keeps the answer, so the shell is asked once per process.
  static const bool missing = std::system("command -v tmux > /dev/null 2>&1") != 0;
  return missing;
}
