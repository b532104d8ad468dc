// A trace read back as runs: each run from the row that names its line, its bytes sent with
// their answers, what init_com dropped, a byte that waited unasked moved to where it was on the
// line; and the replay's word where the host departs.
#include "target/replay.h"

#include <gtest/gtest.h>

namespace {
const std::string trace_text =
    "# 0.000000 tms370-cli trace 1: line /dev/ttyUSB0, 9600 8N1, 2026-12-22T10:00:00Z\n"
    "# 0.000100 init_com drops 0x5A\n"
    "# 0.000200 read eeprom x.bin\n"
    "     0.001000 > 1E  0x1E00 1/4\n"
    "     0.003000 < 1E\n"
    "# 0.003100 a byte waits unasked as the frame for 0x1E01 begins\n"
    "     0.004000 > 1E  0x1E01 1/4\n"
    "     0.004010 < 99\n"
    "# 0.004100 the target's loader may now be out of step; reset it before the next transfer\n"
    "# 0.004200 ended: failed\n"
    "# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026-12-22T11:00:00Z\n"
    "# 0.000500 read pass: EEPROM 0x1E00-0x1FFF\n"
    "     0.001000 > 1E  0x1E00 1/4\n";

TEST(replay, a_trace_reads_as_its_runs_with_the_unasked_byte_where_it_was) {
  std::vector<trace_run> runs;
  std::string error;
  ASSERT_TRUE(read_trace(trace_text, runs, error)) << error;
  ASSERT_EQ(runs.size(), 2u);
  const trace_run& r = runs[0];
  EXPECT_EQ(r.program, "tms370-cli");
  EXPECT_EQ(r.line, "/dev/ttyUSB0");
  EXPECT_EQ(r.started, "2026-12-22T10:00:00Z");
  EXPECT_EQ(r.command, "read eeprom x.bin");
  EXPECT_EQ(r.early, std::vector<uint8_t>{0x5A});
  ASSERT_EQ(r.sent.size(), 2u);
  // The unasked 0x99 was on the line before the second frame began: after the first's answer.
  ASSERT_EQ(r.sent[0].answers.size(), 2u);
  EXPECT_EQ(r.sent[0].answers[0].value, 0x1E);
  EXPECT_EQ(r.sent[0].answers[0].after, std::chrono::milliseconds(2));
  EXPECT_EQ(r.sent[0].answers[1].value, 0x99);
  EXPECT_TRUE(r.sent[1].answers.empty());
  EXPECT_EQ(r.sent[1].where, "0x1E01 1/4");
  EXPECT_EQ(runs[1].command, "read pass: EEPROM 0x1E00-0x1FFF");
  EXPECT_TRUE(runs[1].sent[0].answers.empty()) << "a cut-short run is a run like any other";
}

TEST(replay, a_row_of_no_trace_shape_is_refused_with_its_line) {
  struct row {
    std::string text, error;
  } rows[] = {
      {trace_text.substr(0, 40) + "\n", "line 1: a row before the row that names the line (not a trace?)"},  // cut short
      {"     0.001000 > 1E  0x1E00 1/4\n", "line 1: a row before the row that names the line (not a trace?)"},
      {trace_text + "     0.001000 > 1G\n", "line 14: not a row of a trace"},
      {trace_text + "     0.001 < 1E\n", "line 14: not a row of a trace"},
  };
  for (const row& r : rows) {
    std::vector<trace_run> runs;
    std::string error;
    EXPECT_FALSE(read_trace(r.text, runs, error)) << r.text;
    EXPECT_EQ(error, r.error);
  }
}

TEST(replay, the_host_is_answered_as_traced_until_it_departs_and_then_hears_nothing) {
  std::vector<trace_run> runs;
  std::string error;
  ASSERT_TRUE(read_trace(trace_text, runs, error));
  replayer r(runs[0]);
  auto first = r.feed(0x1E);
  ASSERT_EQ(first.answers.size(), 2u);
  EXPECT_TRUE(first.said.empty());
  auto wrong = r.feed(0x1F);
  EXPECT_TRUE(wrong.answers.empty());
  EXPECT_EQ(wrong.said, "the host sent 0x1F where the trace has 0x1E, at 0x1E01 1/4 (byte 2 of the trace)");
  EXPECT_TRUE(r.feed(0x1E).said.empty()) << "said once";
  EXPECT_FALSE(r.whole());
  replayer whole(runs[0]);
  whole.feed(0x1E);
  whole.feed(0x1E);
  EXPECT_TRUE(whole.whole());
  EXPECT_EQ(whole.feed(0x00).said, "the host sent 0x00 after the trace's last byte (byte 2); silent from now on");
}
}  // namespace
