// A trace read back as runs: each run from the row that names its line, its bytes sent with
// their answers, what init_com dropped, a byte that waited unasked moved to where it was on the
// line; and the replay's word where the host departs.
#include "target/replay.h"

#include <gtest/gtest.h>

#include <random>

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
  ASSERT_EQ(r.answers_of(0).size(), 2u);
  EXPECT_EQ(r.answers_of(0)[0].value, 0x1E);
  EXPECT_EQ(r.answers_of(0)[0].after, std::chrono::milliseconds(2));
  EXPECT_EQ(r.answers_of(0)[1].value, 0x99);
  EXPECT_TRUE(r.answers_of(1).empty());
  EXPECT_EQ(r.where(1), "0x1E01 1/4");
  EXPECT_EQ(runs[1].command, "read pass: EEPROM 0x1E00-0x1FFF");
  EXPECT_TRUE(runs[1].answers_of(0).empty()) << "a cut-short run is a run like any other";
}

// What init_com dropped is sent before the run's first byte only where it came before it: a
// drop later in the run (a second pass's init_com) is no byte waiting at the start.
TEST(replay, only_the_drops_before_the_first_byte_are_sent_early) {
  std::vector<trace_run> runs;
  std::string error;
  ASSERT_TRUE(read_trace("# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026-12-22T11:00:00Z\n"
                         "# 0.000100 init_com drops 0x5A\n"
                         "     0.001000 > 1E  0x1E00 1/4\n"
                         "     0.003000 < 1E\n"
                         "# 0.004000 init_com drops 0x77\n"
                         "     0.005000 > 00  0x1E00 2/4\n",
                         runs, error))
      << error;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].early, std::vector<uint8_t>{0x5A});
  EXPECT_EQ(runs[0].sent.size(), 2u);
}

// A program that ended by a plain exit, its trace never finished, leaves "# ended" as the last
// row, with no time: the run is read as it stands, and a run after it too.
TEST(replay, a_run_that_ended_by_a_plain_exit_is_read_as_it_stands) {
  std::vector<trace_run> runs;
  std::string error;
  ASSERT_TRUE(read_trace(trace_text + "     0.009000 < 1E\n# ended\n" + trace_text, runs, error)) << error;
  ASSERT_EQ(runs.size(), 4u);
  ASSERT_EQ(runs[1].sent.size(), 1u);
  EXPECT_EQ(runs[1].answers_of(0).size(), 1u);
  EXPECT_EQ(runs[2].program, "tms370-cli");
}

// Read a piece at a time, as the target reads a trace from its file, the runs are the same, and
// a row too long is refused with its line wherever the pieces cut it.
TEST(replay, a_trace_read_in_pieces_reads_as_the_whole) {
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
    std::vector<trace_run> runs;
    trace_reader reader(runs);
    for (size_t at = 0; at < trace_text.size(); at += piece)
      ASSERT_TRUE(reader.take(trace_text.data() + at, std::min(piece, trace_text.size() - at))) << reader.error();
    ASSERT_TRUE(reader.finish()) << reader.error();
    ASSERT_EQ(runs.size(), 2u) << piece;
    ASSERT_EQ(runs[0].sent.size(), 2u);
    EXPECT_EQ(runs[0].answers_of(0).size(), 2u) << piece;
    EXPECT_EQ(runs[0].where(1), "0x1E01 1/4");
    std::string longer = trace_text + "# 0.000001 " + std::string(5000, 'x') + "\n";
    std::vector<trace_run> more;
    trace_reader cut(more);
    bool ok = true;
    for (size_t at = 0; ok && at < longer.size(); at += piece) ok = cut.take(longer.data() + at, std::min(piece, longer.size() - at));
    EXPECT_FALSE(ok && cut.finish()) << piece;
    EXPECT_EQ(cut.error(), "line 14: a row longer than 4096 characters") << piece;
  }
}

TEST(replay, a_row_of_no_trace_shape_is_refused_with_its_line) {
  struct row {
    std::string text, error;
  } rows[] = {
      {trace_text.substr(0, 40) + "\n", "line 1: a row before the row that names the line (not a trace?)"},  // cut short
      {"     0.001000 > 1E  0x1E00 1/4\n", "line 1: a row before the row that names the line (not a trace?)"},
      {trace_text + "     0.001000 > 1G\n", "line 14: not a row of a trace"},
      {trace_text + "     0.001 < 1E\n", "line 14: not a row of a trace"},
      // Hostile rows that crashed or exhausted a reader before: times out of range, a row too
      // long for any writer, a flood of leading blanks.
      {trace_text + "# 99999999999999999999.000000 x\n", "line 14: not a row of a trace"},
      {trace_text + "     9999999999999.000000 > 1E\n", "line 14: not a row of a trace"},
      {trace_text + "# 0.000001 " + std::string(29000, 'x') + "\n", "line 14: a row longer than 4096 characters"},
      {trace_text + std::string(50000, ' ') + "0.000001 < 1E\n", "line 14: a row longer than 4096 characters"},
      {trace_text + "     0.002000 < 1E  0x1E00 1/4\n", "line 14: not a row of a trace"},
      {trace_text + "     0.002000 > 1E  0x1E00 5/4\n", "line 14: not a row of a trace"},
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
// A trace of nothing but headers is refused past 65,536 runs, before it takes memory without
// end; a run's bytes past the trace's end make the replay not whole.
TEST(replay, a_flood_of_runs_is_refused_and_bytes_past_the_end_are_no_whole_replay) {
  const std::string header = "# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026-12-22T11:00:00Z\n";
  std::string flood;
  for (int k = 0; k < 65537; ++k) flood += header;
  std::vector<trace_run> runs;
  std::string error;
  EXPECT_FALSE(read_trace(flood, runs, error));
  EXPECT_EQ(error, "line 65537: more than 65536 runs; not a trace of this tool");
  EXPECT_TRUE(runs.empty());
  ASSERT_TRUE(read_trace(trace_text, runs, error)) << error;
  replayer r(runs[1]);
  EXPECT_EQ(r.feed(0x1E).answers.size(), 0u);
  EXPECT_TRUE(r.whole());
  EXPECT_NE(r.feed(0x00).said.find("after the trace's last byte"), std::string::npos);
  EXPECT_FALSE(r.whole()) << "a host that sent more than the trace is no whole replay";
}
// Reading for one run holds that run alone, whole, and of the others what their list shows:
// the count, the first and the last ten, with their numbers and names. The rest are still read
// and checked: a bad row in a run not held is refused as in any other.
TEST(replay, read_for_one_run_holds_that_run_and_the_list_of_the_others) {
  std::string thirty;
  for (int k = 1; k <= 30; ++k)
    thirty += "# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026-12-22T11:00:" + std::string(k < 10 ? "0" : "") +
              std::to_string(k) + "Z\n# 0.000500 run " + std::to_string(k) + "\n     0.001000 > 1E  0x1E00 1/4\n     0.002000 < 1E\n";
  std::vector<trace_run> runs;
  trace_reader reader(runs, 25);
  ASSERT_TRUE(reader.take(thirty.data(), thirty.size()) && reader.finish()) << reader.error();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].started, "2026-12-22T11:00:25Z");
  ASSERT_EQ(runs[0].sent.size(), 1u);
  EXPECT_EQ(runs[0].answers_of(0).size(), 1u);
  EXPECT_EQ(reader.count(), 30u);
  std::vector<run_names> listed = reader.listed();
  ASSERT_EQ(listed.size(), 20u);
  for (size_t k = 0; k < listed.size(); ++k) {
    size_t number = k < 10 ? k + 1 : k + 11;
    EXPECT_EQ(listed[k].number, number);
    EXPECT_EQ(listed[k].program, "tms370");
    EXPECT_EQ(listed[k].command, "run " + std::to_string(number));
  }
  std::string bad = thirty + "# 0.000000 tms370 trace 1: line sim, 9600 8N1, 2026-12-22T11:00:31Z\n     0.001000 > 1G\n";
  trace_reader strict(runs, 1);
  EXPECT_FALSE(strict.take(bad.data(), bad.size()) && strict.finish());
  EXPECT_EQ(strict.error(), "line 122: not a row of a trace");
}

// A small fuzz run, the same every time: mutations of a real trace (bytes changed, cut, doubled,
// digits run long) are read or refused, never a crash (the sanitizers watch) or a hang.
TEST(replay, mutated_traces_are_read_or_refused_never_a_crash) {
  std::mt19937 rng(370);
  const std::string alphabet = "0123456789ABCDEF.#<> x\n";
  size_t refused = 0;
  for (int k = 0; k < 20000; ++k) {
    std::string t = trace_text;
    for (int m = 0, n = 1 + static_cast<int>(rng() % 8); m < n; ++m) {
      size_t at = rng() % t.size();
      switch (rng() % 4) {
        case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: t.erase(at, rng() % 8); break;
        case 2: t.insert(at, std::string(rng() % 30, alphabet[rng() % alphabet.size()])); break;
        case 3: t.insert(at, t.substr(rng() % t.size(), 40)); break;
      }
      if (t.empty()) t.push_back('#');
    }
    std::vector<trace_run> runs;
    std::string error;
    if (!read_trace(t, runs, error)) {
      ++refused;
      EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
      continue;
    }
    for (const trace_run& r : runs) {
      replayer rp(r);
      for (const auto& b : r.sent) rp.feed(b.value);
      EXPECT_TRUE(rp.whole());
    }
  }
  EXPECT_GT(refused, 0u);
}
}  // namespace

