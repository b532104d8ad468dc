// The trace's own lines, through the real trace over the simulated line: what init_com finds
// waiting, and the last line that says how the run ended.
#include "trace/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "link/exchange.h"
#include "link/line_watch.h"
#include "link/uart.h"
#include "support/installed.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"

namespace {
// The rows of a trace of init_com alone, with `waiting` bytes in the receiver beforehand.
std::vector<std::string> trace_of_init_com(const std::vector<uint8_t>& waiting) {
  temp_dir dir;
  sim_rig rig;
  for (uint8_t b : waiting) rig.wire.inject(b);
  int fd = ::open(dir.file("t.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  trace_start(fd, "t.log", "test", "sim");
  init_com();
  EXPECT_TRUE(trace_finish("done"));
  auto bytes = read_file(dir.file("t.log"));
  std::vector<std::string> rows;
  std::string row;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      rows.push_back(row.substr(row.find(' ', 2) + 1));  // without the time
      row.clear();
    } else {
      row += static_cast<char>(c);
    }
  }
  return rows;
}

TEST(trace, init_com_says_what_it_found_waiting_and_the_last_line_how_the_run_ended) {
  // init_com's first read does not look first: with nothing there it takes no byte at all.
  auto none = trace_of_init_com({});
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[0].rfind("test trace 1: line sim, 9600 8N1, ", 0), 0u) << none[0];
  EXPECT_EQ(none[1], "init_com empties the receiver blind (reads 0x00)");
  EXPECT_EQ(none[2], "ended: done");
  // Two bytes left over from an earlier talk: the blind read takes one, the look finds the other.
  auto two = trace_of_init_com({0xA5, 0x5A});
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[1], "init_com empties the receiver blind (reads 0xA5)");
  EXPECT_EQ(two[2], "init_com drops 0x5A");
  EXPECT_EQ(two[3], "ended: done");
}

// An event's outside text cannot split a row, so it cannot forge a byte row.
TEST(trace, an_event_with_a_line_end_stays_one_row) {
  temp_dir dir;
  int fd = ::open(dir.file("t.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  trace_start(fd, "t.log", "test", "sim");
  tell_event("read eeprom x\n     1.000000 > 1E  0x1E00 1/4");
  EXPECT_TRUE(trace_finish("done"));
  auto bytes = read_file(dir.file("t.log"));
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find("read eeprom x\\n     1.000000 > 1E"), std::string::npos) << text;
}
// The reset hint stands in the trace only where a frame was cut before its fourth answer: after
// a complete frame whose read-back differed, the loader is in step.
TEST(trace, the_reset_hint_follows_a_cut_frame_and_not_a_wrong_read_back) {
  loader_misbehaviour echo, stuck;
  echo.echo_adr = 0x1E00;
  echo.echo_pos = 3;
  stuck.stuck_cell = 0x1E00;
  struct row {
    const char* what;
    loader_misbehaviour misbehaviour;
    bool hint;
  } rows[] = {
      {"a wrong echo at byte 3", echo, true},
      {"a read-back that differs", stuck, false},
  };
  for (const row& r : rows) {
    temp_dir dir;
    sim_rig rig;
    rig.target.misbehaviour = r.misbehaviour;
    int fd = ::open(dir.file("t.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    trace_start(fd, "t.log", "test", "sim");
    uint8_t byte = 0x5A;
    EXPECT_FALSE(send_adr(0x1E00) && store_byte(byte)) << r.what;
    EXPECT_TRUE(trace_finish("done"));
    auto bytes = read_file(dir.file("t.log"));
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find(out_of_step_text) != std::string::npos, r.hint) << r.what << "\n" << text;
  }
}
// A name of any length keeps its row within what a reader takes: cut, with a mark, and the
// header still a header.
TEST(trace, a_long_name_is_cut_with_a_mark_and_the_row_stays_whole) {
  temp_dir dir;
  int fd = ::open(dir.file("t.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  trace_start(fd, "t.log", "test", "/dev/" + std::string(5000, 'n'));
  tell_event(std::string(9000, 'e'));
  EXPECT_TRUE(trace_finish("done"));
  auto bytes = read_file(dir.file("t.log"));
  std::string text(bytes.begin(), bytes.end());
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) EXPECT_LT(nl - at, 600u);
  std::string header = text.substr(0, text.find('\n'));
  EXPECT_NE(header.find("n[...], 9600 8N1, "), std::string::npos) << header.substr(0, 80);
  EXPECT_NE(text.find("e[...]\n"), std::string::npos);
}
}  // namespace

