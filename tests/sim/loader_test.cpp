// The simulated serial loader: frames, memory, and each fault it can be given.
#include "sim/loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "sim/sim_wire.h"
#include "common/waiter.h"

namespace {
// Feeds a whole frame and returns every byte the loader answered, in order.
std::vector<int> frame(loader& l, uint16_t a, uint8_t data, uint8_t cmd) {
  std::vector<int> out;
  for (uint8_t x : {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xFF), data, cmd}) {
    loader_answer ans = loader_feed(l, x);
    for (int i = 0; i < ans.count; ++i) out.push_back(ans.bytes[i]);
  }
  return out;
}

TEST(loader, answers_a_read_frame_with_three_echoes_and_the_memory_byte) {
  loader l = make_loader();
  EXPECT_EQ(frame(l, 0x1E00, 0xFF, 0x0F), (std::vector<int>{0x1E, 0x00, 0xFF, 'T'}));
  EXPECT_EQ(frame(l, 0xFFFE, 0xFF, 0x0F), (std::vector<int>{0xFF, 0xFE, 0xFF, 0x70}));  // reset vector
}

TEST(loader, writes_only_the_eeprom_and_answers_the_cell_read_back) {
  loader l = make_loader();
  EXPECT_EQ(frame(l, 0x1FFF, 0xA5, 0xF0), (std::vector<int>{0x1F, 0xFF, 0xA5, 0xA5}));
  EXPECT_EQ(l.mem[0x1FFF], 0xA5);
  uint8_t rom = l.mem[0x2000];
  EXPECT_EQ(frame(l, 0x2000, static_cast<uint8_t>(rom ^ 1), 0xF0), (std::vector<int>{0x20, 0x00, rom ^ 1, rom}));
  EXPECT_EQ(l.mem[0x2000], rom);
  uint8_t below = l.mem[0x1DFF];
  frame(l, 0x1DFF, static_cast<uint8_t>(below ^ 1), 0xF0);
  EXPECT_EQ(l.mem[0x1DFF], below);
}

TEST(loader, knows_frame_positions_by_order_alone) {
  loader l = make_loader();
  // Address bytes equal to command bytes, and a data byte equal to the write command.
  EXPECT_EQ(frame(l, 0x0FF0, 0xFF, 0x0F).back(), l.mem[0x0FF0]);
  EXPECT_EQ(frame(l, 0x1EF0, 0xF0, 0xF0).back(), 0xF0);
  EXPECT_EQ(frame(l, 0xF00F, 0xFF, 0x0F).back(), l.mem[0xF00F]);
}

TEST(loader, a_wrong_echo_at_each_position) {
  for (int pos = 1; pos <= 3; ++pos) {
    loader l = make_loader();
    l.misbehaviour.echo_adr = 0x1E01;
    l.misbehaviour.echo_pos = pos;
    EXPECT_EQ(frame(l, 0x1E00, 0xFF, 0x0F), (std::vector<int>{0x1E, 0x00, 0xFF, 'T'})) << pos;
    std::vector<int> want = {0x1E, 0x01, 0xFF, 'M'};
    want[static_cast<size_t>(pos - 1)] = (want[static_cast<size_t>(pos - 1)] + 1) & 0xFF;
    EXPECT_EQ(frame(l, 0x1E01, 0xFF, 0x0F), want) << pos;
  }
}

TEST(loader, a_stuck_cell_keeps_its_content) {
  loader l = make_loader();
  l.misbehaviour.stuck_cell = 0x1E10;
  uint8_t before = l.mem[0x1E10];
  EXPECT_EQ(frame(l, 0x1E10, static_cast<uint8_t>(before ^ 0x5A), 0xF0).back(), before);
  EXPECT_EQ(frame(l, 0x1E11, 0x5A, 0xF0).back(), 0x5A);
}

TEST(loader, goes_silent_from_an_address_on) {
  loader l = make_loader();
  l.misbehaviour.silent_from = 0x1E02;
  EXPECT_EQ(frame(l, 0x1E00, 0xFF, 0x0F).size(), 4u);
  EXPECT_EQ(frame(l, 0x1E01, 0xFF, 0x0F).size(), 4u);
  EXPECT_TRUE(frame(l, 0x1E02, 0xFF, 0x0F).empty());
  EXPECT_TRUE(frame(l, 0x1E00, 0xFF, 0x0F).empty());  // and stays so
}

TEST(loader, sends_a_byte_unasked_after_a_given_frame) {
  loader l = make_loader();
  l.misbehaviour.unasked_adr = 0x1E00;
  l.misbehaviour.unasked_value = 0x1E;
  EXPECT_EQ(frame(l, 0x1E00, 0xFF, 0x0F), (std::vector<int>{0x1E, 0x00, 0xFF, 'T', 0x1E}));
}

TEST(loader, a_reset_brings_a_loader_out_of_step_back_to_the_start_of_a_frame) {
  loader l = make_loader();
  loader_feed(l, 0x1E);
  loader_feed(l, 0x00);  // a frame cut off after its address
  // Out of step, the next frame's address high byte would be taken as the data byte.
  loader stray = l;
  EXPECT_NE(frame(stray, 0x1E00, 0xFF, 0x0F), (std::vector<int>{0x1E, 0x00, 0xFF, 'T'}));
  loader_reset(l);
  EXPECT_EQ(frame(l, 0x1E00, 0xFF, 0x0F), (std::vector<int>{0x1E, 0x00, 0xFF, 'T'}));
}

TEST(sim_wire, a_paced_line_takes_a_character_time_each_way) {
  using namespace std::chrono;
  EXPECT_EQ(duration_cast<microseconds>(decode_lcr(12, 0x03).char_time()).count(), 1041);  // 9600 8N1
  EXPECT_EQ(duration_cast<microseconds>(decode_lcr(1, 0x1F).char_time()).count(), 104);    // 115200 8E2
  loader l = make_loader();
  no_wait waits;
  sim_wire w(l, sim_paced, waits);
  w.apply(decode_lcr(12, 0x03));
  auto t0 = steady_clock::now();
  w.write(0x1E);
  EXPECT_FALSE(w.sent());
  while (!w.readable()) w.idle();
  auto took = steady_clock::now() - t0;
  EXPECT_GE(took, microseconds(2083));
  EXPECT_EQ(w.read(), 0x1E);
}

TEST(sim_wire, keeps_a_record_of_what_was_sent_only_when_asked) {
  // The program's own line runs for hours; only a test needs the record.
  loader l = make_loader();
  no_wait waits;
  sim_wire quiet(l, sim_instant, waits), recording(l, sim_instant, waits, true);
  for (uint8_t b : {0x1E, 0x00, 0xFF, 0x0F}) {
    quiet.write(b);
    recording.write(b);
  }
  EXPECT_TRUE(quiet.sent_bytes().empty());
  EXPECT_EQ(recording.sent_bytes(), (std::vector<uint8_t>{0x1E, 0x00, 0xFF, 0x0F}));
}
}  // namespace
