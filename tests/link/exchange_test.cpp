// The exchanges, frame by frame: against the simulated loader for whole frames, and against a
// scripted target for every way an answer can go wrong, ESC included.
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "support/fake_console.h"
#include "support/installed.h"
#include "support/sim_rig.h"

namespace {
// A target that answers from a script. An answer of -1 never comes: the operator presses ESC
// while the host waits for it. `esc_ahead` types ESC right after the answer is taken, so it
// waits for the next send; `then` is what ends the wait that follows the skipped send.
struct step {
  int answer;
  bool esc_ahead = false;
  int then = -1;  // a byte arriving unasked, or -1 for a second ESC
};

struct script_far final : far_end {
  fake_console& con;
  std::deque<step> script;
  std::deque<uint8_t> rx;
  std::vector<uint8_t> host_sent;
  bool esc_on_wait = false;
  std::optional<int> after_skip;
  explicit script_far(fake_console& c) : con(c) {}

  void apply(const line_settings&) override {}
  bool readable() override {
    if (!rx.empty()) return true;
    if (esc_on_wait) {
      esc_on_wait = false;
      con.type({27});
    } else if (after_skip) {
      if (*after_skip < 0) con.type({27});
      else rx.push_back(static_cast<uint8_t>(*after_skip));
      after_skip.reset();
    }
    return !rx.empty();
  }
  uint8_t read() override {
    uint8_t v = rx.front();
    rx.pop_front();
    if (!script.empty() && script.front().esc_ahead) {
      con.type({27});
      after_skip = script.front().then;
    }
    if (!script.empty()) script.pop_front();
    return v;
  }
  bool sent() override { return true; }
  // A device that goes away once `gone_after` bytes have gone out to it.
  int gone_after = -1;
  bool down() const { return gone_after >= 0 && static_cast<int>(host_sent.size()) >= gone_after; }
  fault stop() const override { return down() ? with_cause(refused_fault("/dev/ttyUSB0", EIO), fault_cause::gone) : fault{}; }
  void write(uint8_t v) override {
    host_sent.push_back(v);
    if (down()) return;
    if (script.empty()) return;  // a target with nothing more to say
    if (script.front().answer >= 0) {
      rx.push_back(static_cast<uint8_t>(script.front().answer));
    } else {
      esc_on_wait = true;
      script.pop_front();
    }
  }
  void idle() override {}
};

struct scripted : ::testing::Test {
  fake_console con;
  script_far far{con};
  uart8250 uart{far};
  ports_installed ports_here{&uart};
  console_installed console_here{&con};
};

enum class op { adr_1e00, fetch, store_a5 };

struct esc_case {
  const char* name;
  op what;
  std::vector<step> script;
  bool ok;
  std::vector<uint8_t> sent;
  int byte = -1;  // the memory byte fetch_byte gives on success
  // How a failure is told: the step's place in the frame, and what came there.
  int position = 0;
  answer_kind came = answer_kind::wrong_byte;
  int answer = -1;
};

void PrintTo(const esc_case& c, std::ostream* os) { *os << c.name; }

class answers : public scripted, public ::testing::WithParamInterface<esc_case> {};

TEST_P(answers, decide_the_outcome_and_what_is_sent) {
  const esc_case& c = GetParam();
  far.script.assign(c.script.begin(), c.script.end());
  exchange_result r;
  uint8_t byte = 0;
  switch (c.what) {
    case op::adr_1e00: r = send_adr(0x1E00); break;
    case op::fetch: r = fetch_byte(byte); break;
    case op::store_a5: r = store_byte(0xA5); break;
  }
  bool ok = static_cast<bool>(r);
  EXPECT_EQ(ok, c.ok);
  if (!c.ok) {
    EXPECT_EQ(r.position, c.position);
    if (!c.script.front().esc_ahead) {
      EXPECT_EQ(r.sent, c.sent.back()) << "the byte of the failed step";
    }
    EXPECT_EQ(r.what, c.came);
    if (c.answer >= 0) {
      EXPECT_EQ(r.answer, c.answer);
    }
  }
  EXPECT_EQ(far.host_sent, c.sent);
  if (c.byte >= 0) {
    EXPECT_EQ(byte, c.byte);
  }
  EXPECT_EQ(con.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    table, answers,
    ::testing::Values(
        esc_case{"adr_echoed", op::adr_1e00, {{0x1E}, {0x00}}, true, {0x1E, 0x00}},
        esc_case{"adr_wrong_high_echo", op::adr_1e00, {{0x1F}}, false, {0x1E}, -1, 1, answer_kind::wrong_byte, 0x1F},
        esc_case{"adr_wrong_low_echo", op::adr_1e00, {{0x1E}, {0x01}}, false, {0x1E, 0x00}, -1, 2, answer_kind::wrong_byte, 0x01},
        esc_case{"adr_esc_at_step_1", op::adr_1e00, {{-1}}, false, {0x1E}, -1, 1, answer_kind::cancelled},
        esc_case{"adr_esc_at_step_2", op::adr_1e00, {{0x1E}, {-1}}, false, {0x1E, 0x00}, -1, 2, answer_kind::cancelled},
        esc_case{"fetch_any_byte", op::fetch, {{0xFF}, {0x42}}, true, {0xFF, 0x0F}, 0x42},
        esc_case{"fetch_byte_00", op::fetch, {{0xFF}, {0x00}}, true, {0xFF, 0x0F}, 0x00},
        esc_case{"fetch_byte_ff", op::fetch, {{0xFF}, {0xFF}}, true, {0xFF, 0x0F}, 0xFF},
        esc_case{"fetch_wrong_echo", op::fetch, {{0xFE}}, false, {0xFF}, -1, 3, answer_kind::wrong_byte, 0xFE},
        esc_case{"fetch_esc_at_step_1", op::fetch, {{-1}}, false, {0xFF}, -1, 3, answer_kind::cancelled},
        // A cancelled wait for the memory byte is a failure: no made-up 0xFF reaches the image.
        esc_case{"fetch_esc_at_step_2", op::fetch, {{0xFF}, {-1}}, false, {0xFF, 0x0F}, -1, 4, answer_kind::cancelled},
        esc_case{"store_verified", op::store_a5, {{0xA5}, {0xA5}}, true, {0xA5, 0xF0}},
        esc_case{"store_wrong_echo_sends_no_command", op::store_a5, {{0xA4}}, false, {0xA5}, -1, 3, answer_kind::wrong_byte, 0xA4},
        esc_case{"store_wrong_read_back", op::store_a5, {{0xA5}, {0xA4}}, false, {0xA5, 0xF0}, -1, 4, answer_kind::wrong_byte, 0xA4},
        esc_case{"store_esc_at_step_1", op::store_a5, {{-1}}, false, {0xA5}, -1, 3, answer_kind::cancelled},
        esc_case{"store_esc_at_step_2", op::store_a5, {{0xA5}, {-1}}, false, {0xA5, 0xF0}, -1, 4, answer_kind::cancelled},
        // ESC typed ahead of a send keeps that byte back; the wait after it needs a second ESC...
        esc_case{"esc_ahead_costs_a_second_esc", op::adr_1e00, {{0x1E, true, -1}}, false, {0x1E}, -1, 2, answer_kind::cancelled},
        // ...or takes whatever byte comes, compared as usual.
        esc_case{"esc_ahead_then_a_matching_byte", op::adr_1e00, {{0x1E, true, 0x00}}, true, {0x1E}},
        esc_case{"esc_ahead_of_the_write_command", op::store_a5, {{0xA5, true, -1}}, false, {0xA5}, -1, 4, answer_kind::cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that goes away ends the wait at once, without an ESC, and the exchange says why.
TEST_F(scripted, a_line_gone_during_a_wait_fails_the_step_with_its_reason) {
  far.gone_after = 2;
  far.script = {{0x1E}};
  exchange_result r = send_adr(0x1E00);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.position, 2);
  EXPECT_EQ(r.sent, 0x00);
  EXPECT_EQ(r.what, answer_kind::stopped);
  EXPECT_EQ(r.why.message(), "/dev/ttyUSB0: Input/output error");
  EXPECT_EQ(r.why.cause, fault_cause::gone);
  EXPECT_EQ(far.host_sent, (std::vector<uint8_t>{0x1E, 0x00}));
}

struct frames : ::testing::Test {
  sim_rig rig;
};

TEST_F(frames, whole_frames_byte_for_byte) {
  uint8_t b = 0;
  ASSERT_TRUE(send_adr(0x1E00) && fetch_byte(b));
  EXPECT_EQ(b, rig.target.mem[0x1E00]);
  ASSERT_TRUE(send_adr(0x1FFF) && store_byte(0xA5));
  EXPECT_EQ(rig.target.mem[0x1FFF], 0xA5);
  ASSERT_TRUE(send_adr(0xFFFF) && fetch_byte(b));
  EXPECT_EQ(b, rig.target.mem[0xFFFF]);
  EXPECT_EQ(rig.wire.sent_bytes(), (std::vector<uint8_t>{0x1E, 0x00, 0xFF, 0x0F,  //
                                                         0x1F, 0xFF, 0xA5, 0xF0,  //
                                                         0xFF, 0xFF, 0xFF, 0x0F}));
}

TEST_F(frames, low_bytes_equal_to_command_bytes_are_only_addresses) {
  for (uint16_t a : {uint16_t{0x1E0F}, uint16_t{0x1EF0}, uint16_t{0x0FF0}}) {
    uint8_t b = 0;
    ASSERT_TRUE(send_adr(a) && fetch_byte(b)) << a;
    EXPECT_EQ(b, rig.target.mem[a]) << a;
  }
  ASSERT_TRUE(send_adr(0x1EF0) && store_byte(0x0F));
  EXPECT_EQ(rig.target.mem[0x1EF0], 0x0F);
}

TEST_F(frames, a_write_outside_the_eeprom_fails_its_read_back) {
  uint8_t before = rig.target.mem[0x2000];
  EXPECT_FALSE(send_adr(0x2000) && store_byte(static_cast<uint8_t>(before ^ 0xFF)));
  EXPECT_EQ(rig.target.mem[0x2000], before);
}

TEST_F(frames, a_stale_byte_is_taken_as_the_first_answer) {
  // Equal to the echo it stands in for: step 1 passes on it, and the real echo then
  // answers step 2, which fails. A different stale byte fails step 1 at once.
  rig.wire.inject(0x1E);
  EXPECT_FALSE(send_adr(0x1E00));
  EXPECT_EQ(rig.wire.sent_bytes(), (std::vector<uint8_t>{0x1E, 0x00}));

  sim_rig fresh;
  fresh.wire.inject(0x55);
  EXPECT_FALSE(send_adr(0x1E00));
  EXPECT_EQ(fresh.wire.sent_bytes(), std::vector<uint8_t>{0x1E});
}
}  // namespace
