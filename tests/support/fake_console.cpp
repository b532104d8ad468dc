// The test console's grid follows a PC text screen: "\n" goes to column 1 of the next row,
// text wraps at column 80 and the screen scrolls at row 25.
#include "support/fake_console.h"

// Stands in for a keyboard and a screen in memory. The type functions queue keys with a poll
// count, hit() counts polls and says whether the front key is due, and get() takes it off the
// queue. Text goes through put() into the grid that row() reads. The constructor calls clear() to
// fill the rows, then sets the counter back to 0 so that a test sees only later clears.
fake_console::fake_console() { clear(); clears = 0; }

void fake_console::type(std::initializer_list<int> codes) {
  for (int c : codes) keys_.push_back({c, 0});
}

void fake_console::type(const std::string& chars) {
  for (unsigned char c : chars) keys_.push_back({c, 0});
}

void fake_console::type_after(long after_polls, int code) { keys_.push_back({code, after_polls}); }

void fake_console::type_later(int code) { keys_.push_back({code, -1}); }

std::string fake_console::row(int r) const {
  std::string s = grid_.at(static_cast<size_t>(r - 1));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void fake_console::clear() {
  for (auto& r : grid_) r.assign(cols, ' ');
  col_ = row_ = 1;
  ++clears;
}

void fake_console::move(int col, int row) {
  if (col < 1 || row < 1 || col > cols || row > rows) return;
  col_ = col;
  row_ = row;
}

void fake_console::put(const char* s) {
  auto next_row = [this] {
    col_ = 1;
    if (row_ < rows) {
      ++row_;
    } else {
      for (int r = 0; r + 1 < rows; ++r) grid_[static_cast<size_t>(r)] = grid_[static_cast<size_t>(r + 1)];
      grid_[rows - 1].assign(cols, ' ');
    }
  };
  for (; *s; ++s) {
    if (*s == '\n') {
      next_row();
    } else if (*s == '\r') {
      col_ = 1;
    } else {
      // The wrap waits for the next character: after 80 characters col_ is 81 and the row stays,
      // so a "\n" then moves down one row, not two.
      if (col_ > cols) next_row();
      grid_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] = *s;
      ++col_;
    }
  }
}

int fake_console::get() {
  if (keys_.empty()) throw test_stuck("getch with no key left to type");
  int c = keys_.front().code;
  // Taking a held-back key moves the poll count up to its mark, as if the wait had gone on that
  // long.
  if (keys_.front().after > polls_) polls_ = keys_.front().after;
  keys_.pop_front();
  return c;
}

bool fake_console::hit() {
  if (++polls_ > poll_limit) throw test_stuck("a wait polled the keyboard without end");
  if (keys_.empty() || keys_.front().after < 0 || keys_.front().after > polls_) return false;
  if (keys_.front().code == 3) throw program_break{};
  return true;
}
