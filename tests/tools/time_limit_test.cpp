// tms370-cli's time limit is a condition of the line: once no answer has come for the limit, the
// waits of the line operations end with its reason, and no key is made up for it.
#include "cli/time_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/batch_console.h"
#include "link/exchange.h"
#include "link/uart.h"
#include "support/installed.h"
#include "support/sim_rig.h"

namespace {
using namespace std::chrono_literals;

TEST(time_limit, a_silent_target_ends_the_wait_with_the_limits_reason_and_no_key) {
  sim_rig rig;
  batch_console keyboardless;
  console_installed here{&keyboardless};
  rig.target.misbehaviour.silent_from = 0x1E00;
  time_limit limit(30ms);
  watch_line(&limit);
  limit.arm();
  auto t0 = std::chrono::steady_clock::now();
  exchange_result r = send_adr(0x1E00);
  auto took = std::chrono::steady_clock::now() - t0;
  unwatch_line(&limit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.what, answer_kind::stopped) << "a stop of the line, not a cancel";
  EXPECT_EQ(r.position, 1);
  EXPECT_EQ(r.why.cause, fault_cause::no_answer);
  EXPECT_EQ(r.why.reason, "no answer within 30 ms");
  EXPECT_EQ(r.why.reason, limit.words());
  EXPECT_GE(took, 30ms);
  EXPECT_EQ(rig.wire.sent_bytes(), (std::vector<uint8_t>{0x1E})) << "the byte went out; its answer never came";
  EXPECT_FALSE(keyboardless.hit());
  EXPECT_FALSE(line_stop()) << "unwatched, the line goes on";
}

TEST(time_limit, each_byte_sent_starts_the_limit_afresh) {
  time_limit limit(400ms);
  EXPECT_FALSE(limit.stop());
  std::this_thread::sleep_for(300ms);
  limit.sent(0x1E);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(limit.stop()) << "450 ms since the start, but 150 ms since the last byte";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(limit.stop());
  EXPECT_FALSE(time_limit(0ms).stop()) << "no limit";
}
// A wait the line asks for is cut to the time the limit has left: a silent board ends a
// --timeout 30 read in about 30 ms, not after the backend's long sleep.
TEST(time_limit, a_wait_is_cut_to_the_time_left) {
  time_limit limit(30ms);
  limit.arm();
  auto t0 = std::chrono::steady_clock::now();
  limit.wait(no_handle, 2s);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 1s) << "the wait was not cut to the 30 ms left";
  t0 = std::chrono::steady_clock::now();
  limit.wait(no_handle, 2s);  // nothing left: at once
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}
}  // namespace

