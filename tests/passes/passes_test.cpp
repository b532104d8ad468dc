// The read and write passes through the whole system in one process: simulated target, fake
// console with its 80x25 grid, a temporary current folder.
#include <gtest/gtest.h>

#include <tuple>


#include <filesystem>

#include "driver/menu.h"
#include "passes/pass_progress.h"
#include "passes/passes.h"
#include "link/transfer.h"
#include "support/ends_program.h"
#include "support/installed.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"
#include "passes/passes_fixture.h"

namespace {
TEST_F(passes, the_read_menu_waits_behind_its_arrow) {
  con.type({27});
  reading();
  expect_rows(read_menu_screen);
  EXPECT_EQ(con.cursor_col(), 16);
  EXPECT_EQ(con.cursor_row(), 8);
  EXPECT_FALSE(file_exists(image));
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

TEST_F(passes, other_keys_at_the_read_menu_only_redraw_it) {
  // One draw on entry and one after each of the first five codes make six clears; 27 then leaves.
  // Code 3 counts as an ordinary key here, unlike during a wait on the line.
  con.type({'3', 13, 3, 0, 59, 27});
  reading();
  EXPECT_EQ(con.clears, 6);
  expect_rows(read_menu_screen);
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

TEST_F(passes, an_eeprom_read_takes_every_address_once_and_replaces_a_larger_image) {
  write_file(image, pattern(57856, 1));
  con.type({'1'});
  // The waits on the line drop keys other than ESC, so the key that answers the closing prompt
  // must not be queued together with the '1'.
  con.type_later('k');
  reading();
  expect_rows(read_screen(" OK!"));
  EXPECT_EQ(con.cursor_col(), 1);
  EXPECT_EQ(con.cursor_row(), 12);
  // A frame is high address, low address, 0xFF, 0x0F, so 512 addresses make 2048 bytes. Comparing
  // the full sequence catches a skipped, repeated or reordered address.
  EXPECT_EQ(rig.wire.sent_bytes(), read_frames(0x1E00, 0x1FFF));
  EXPECT_EQ(read_file(image), memory(rig.target, 0x1E00, 0x1FFF));
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(passes, an_eeprom_and_rom_read_ends_at_0xffff) {
  con.type({'2'});
  con.type_later(' ');
  reading();
  expect_rows(read_screen(" OK!"));
  EXPECT_EQ(rig.wire.sent_bytes(), read_frames(0x1E00, 0xFFFF));
  auto file = read_file(image);
  // 0xFFFF - 0x1E00 + 1 = 57856. The last address is the edge case: a 16-bit counter stepped past
  // 0xFFFF wraps to 0 and would never exceed the end.
  ASSERT_EQ(file.size(), 57856u);
  EXPECT_EQ(file, memory(rig.target, 0x1E00, 0xFFFF));
  EXPECT_EQ(file.back(), rig.target.mem[0xFFFF]);
}

TEST_F(passes, a_failed_read_at_the_first_or_last_address_leaves_the_image_alone) {
  for (uint16_t at : {uint16_t{0x1E00}, uint16_t{0x1FFF}}) {
    sim_rig r;
    r.target.misbehaviour.echo_adr = at;
    r.target.misbehaviour.echo_pos = 2;
    write_file(image, pattern(100, 2));
    r.con.type({'1'});
    r.con.type_later('k');
    reading();
    EXPECT_EQ(r.con.row(10), "Reading... ERROR!") << at;
    EXPECT_EQ(r.con.row(11), "Press any key to return main menu");
    EXPECT_EQ(read_file(image), pattern(100, 2));
    auto sent = r.wire.sent_bytes();
    EXPECT_EQ(sent.size(), (at - 0x1E00u) * 4 + 2) << "nothing after the failed echo";
  }
}

TEST_F(passes, esc_at_a_silent_target_ends_the_read_with_error_and_no_file) {
  rig.target.misbehaviour.silent_from = 0x1E00;
  con.type({'1'});
  con.type_after(5000, 27);
  con.type_later('x');
  reading();
  expect_rows(read_screen(" ERROR!"));
  EXPECT_FALSE(file_exists(image));
}

TEST_F(passes, esc_at_the_wait_for_a_memory_byte_fails_the_read) {
  // The target goes silent just after the echo of 0xFF at 0x1E05: the wait that ESC ends is
  // the one for the memory byte, and no made-up byte may reach the image.
  struct cut_far final : far_end {
    sim_wire& inner;
    fake_console& con;
    size_t cut;
    explicit cut_far(sim_wire& w, fake_console& c, size_t at) : inner(w), con(c), cut(at) {}
    void apply(const line_settings& s) override { inner.apply(s); }
    bool readable() override {
      // More than 23 bytes sent means that the fourth byte of the frame for 0x1E05 is out, so the
      // answer now awaited is the memory byte. Polls before that go straight to the simulated
      // wire.
      if (inner.sent_bytes().size() > cut) {
        con.type({27});
        con.type_later('k');
        // SIZE_MAX serves as a latch: no byte count can exceed it, so the keys are typed once, and
        // the return below reports silence from here on.
        cut = SIZE_MAX;
      }
      return cut != SIZE_MAX && inner.readable();
    }
    uint8_t read() override { return inner.read(); }
    bool sent() override { return inner.sent(); }
    void write(uint8_t v) override { inner.write(v); }
    // Five whole frames, 0x1E00 to 0x1E04, are 20 bytes; the 3 are high address, low address and
    // 0xFF of the sixth.
    void idle() override {}
  } far(rig.wire, con, 5 * 4 + 3);
  uart8250 uart(far);
  // This takes the place of the rig's own port for the rest of the test. It is declared after uart
  // and far, so it is undone before they are destroyed.
  ports_installed here(&uart);
  write_file(image, pattern(512, 4));
  con.type({'1'});
  reading();
  EXPECT_EQ(con.row(10), "Reading... ERROR!");
  EXPECT_EQ(read_file(image), pattern(512, 4));
}

TEST_F(passes, ctrl_c_during_a_read_ends_the_program_and_touches_no_file) {
  con.type({'1'});
  con.type_after(2000, 3);
  // The break passes through reading() as an exception, so the step that would store the image is
  // not reached.
  EXPECT_THROW(reading(), program_break);
  EXPECT_FALSE(file_exists(image));
}

class write_sizes : public passes, public ::testing::WithParamInterface<size_t> {};

TEST_P(write_sizes, write_the_512_bytes_the_image_starts_with) {
  auto img = pattern(GetParam(), 7);
  write_file(image, img);
  con.type_later(27);  // the closing key: ESC only returns
  writing();
  expect_rows(write_screen(" OK!"));
  EXPECT_EQ(con.cursor_row(), 4);
  EXPECT_EQ(con.cursor_col(), 1);
  EXPECT_EQ(rig.wire.sent_bytes(), write_frames(0x1E00, 0x1FFF, img));
  // This also cuts the 57856-byte image to the part that is written.
  img.resize(512);  // what the file lacks is written as 0x00
  EXPECT_EQ(memory(rig.target, 0x1E00, 0x1FFF), img);
}

INSTANTIATE_TEST_SUITE_P(sizes, write_sizes, ::testing::Values(0, 300, 512, 57856));

TEST_F(passes, a_wrong_echo_at_the_first_address_sends_no_data_byte) {
  write_file(image, pattern(512, 8));
  rig.target.misbehaviour.echo_adr = 0x1E00;
  rig.target.misbehaviour.echo_pos = 1;
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(rig.wire.sent_bytes(), std::vector<uint8_t>{0x1E});
}

TEST_F(passes, a_read_back_mismatch_stops_the_write_at_that_address) {
  auto img = pattern(512, 9);
  img[0x40] = static_cast<unsigned char>(rig.target.mem[0x1E40] ^ 0xFF);
  write_file(image, img);
  rig.target.misbehaviour.stuck_cell = 0x1E40;
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(rig.wire.sent_bytes(), write_frames(0x1E00, 0x1E40, img));
}

TEST_F(passes, esc_at_a_silent_target_ends_the_write_and_the_next_key_returns) {
  write_file(image, pattern(512, 10));
  rig.target.misbehaviour.silent_from = 0x1E10;
  con.type_after(3000, 27);
  con.type_later(27);
  writing();
  expect_rows(write_screen(" ERROR!"));
  EXPECT_EQ(con.keys_left(), 0u);
}

TEST_F(passes, no_image_file_ends_the_program_below_the_menu_with_nothing_sent) {
  con.type({'2'});
  EXPECT_EQ(end_status([] { main_menu(); }), 1);
  EXPECT_EQ(con.row(6), "Select number:");
  EXPECT_EQ(con.row(7), "Error open temporary file.");
  // The one clear is the menu's own: the write pass prints below it, which is why the message
  // lands on row 7.
  EXPECT_EQ(con.clears, 1);
  EXPECT_TRUE(rig.wire.sent_bytes().empty());
}

TEST_F(passes, writing_the_same_image_twice_makes_the_same_exchanges) {
  write_file(image, pattern(512, 11));
  con.type_later('k');
  writing();
  auto first = rig.wire.sent_bytes();
  con.type_later('k');
  writing();
  auto both = rig.wire.sent_bytes();
  // The wire's record runs on across passes, so the second pass is the second half. The target
  // already holds the image by then, yet equal cells are not skipped.
  ASSERT_EQ(both.size(), 2 * first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin() + static_cast<long>(first.size())));
}

TEST_F(passes, a_byte_left_by_a_cancelled_pass_is_the_next_pass_first_echo) {
  // The target answers late: its answer to the cancelled wait arrives after the pass ended.
  rig.wire.inject(0x42);
  write_file(image, pattern(512, 12));
  con.type_later('k');
  writing();
  EXPECT_EQ(con.row(2), "Writing... ERROR!");
  EXPECT_EQ(rig.wire.sent_bytes(), std::vector<uint8_t>{0x1E});
}

TEST_F(passes, reading_after_a_write_gives_back_what_was_written) {
  auto img = pattern(512, 13);
  write_file(image, img);
  con.type_later('k');
  writing();
  // With the file gone, the bytes compared at the end can only have come from the target.
  std::filesystem::remove(image);
  con.type({'1'});
  con.type_later('k');
  reading();
  EXPECT_EQ(read_file(image), img);
}
TEST_F(passes, the_title_names_the_transfer_then_its_outcome_then_the_menu) {
  con.type({'1'});
  con.type_later('k');
  reading();
  write_file(image, pattern(512, 2));
  con.type_later('k');
  writing();
  // Progress updates ("37%") come only a quarter second apart, which a slow machine may reach
  // here; the rest is the sequence.
  std::vector<std::string> titles;
  for (const auto& t : con.titles)
    if (t.find('%') == std::string::npos) titles.push_back(t);
  EXPECT_EQ(titles, (std::vector<std::string>{"tms370: reading EEPROM", "tms370: read OK", "tms370",
                                              "tms370: writing", "tms370: write OK", "tms370"}));
  // The title travels apart from the 80x25 grid. The colon in the search text keeps it from
  // matching a row that names tms370.bin.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(con.row(r).find("tms370:"), std::string::npos) << "row " << r;
}

// An observer hears of an address only once its frame is complete, for both kinds of transfer.
TEST(transfer, the_observer_is_told_of_an_address_after_its_exchange) {
  struct recorder : transfer_observer {
    const sim_rig& rig;
    std::vector<size_t> sent_at;
    std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> told;
    explicit recorder(const sim_rig& r) : rig(r) {}
    void address_done(uint16_t adr, uint32_t done, uint32_t total) override {
      // Recording the wire's byte count inside the call is what proves the order: a call made
      // before the exchange would see 0 at the first address instead of 4.
      sent_at.push_back(rig.wire.sent_bytes().size());
      told.emplace_back(adr, done, total);
    }
  };
  for (transfer_kind kind : {transfer_kind::read, transfer_kind::write}) {
    // A new rig for each kind starts the byte count at 0, which the 4 * (k + 1) check relies on.
    sim_rig rig;
    recorder r(rig);
    // The range includes both ends, so 0x1E00 to 0x1E07 needs 8 bytes. transfer gets a bare
    // pointer without a length, so the buffer must match the range.
    std::vector<uint8_t> buf(8, 0x5A);
    ASSERT_TRUE(transfer(kind, 0x1E00, 0x1E07, buf.data(), &r).ok);
    ASSERT_EQ(r.sent_at.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(r.sent_at[k], 4 * (k + 1)) << "address " << k;
      // 1..N of N, each with its address: the last call says the whole range is done.
      EXPECT_EQ(r.told[k], std::make_tuple(uint16_t(0x1E00 + k), uint32_t(k + 1), 8u)) << "address " << k;
    }
  }
}

// The title's time left, on a clock the test sets: from what is left at the pace so far.
progress_clock::time_point fake_now;
progress_clock::time_point read_fake() { return fake_now; }

TEST(pass_progress, the_title_counts_the_time_left_from_what_is_left) {
  fake_console con;
  console_installed here{&con};
  // The clock must be set before p is built, because the elapsed time counts from its
  // construction. The later steps exceed the quarter second between updates, so both reach the
  // title.
  fake_now = progress_clock::time_point{} + std::chrono::hours(1);
  pass_progress p("reading EEPROM", read_fake);
  fake_now += std::chrono::seconds(1);
  p.address_done(0x1E7F, 128, 512);  // a quarter in a second: three more to go
  fake_now += std::chrono::seconds(3);
  // 448 addresses in 4 seconds is 112 a second, so the 64 left need about 0.57 seconds, shown as
  // 0:00. 87.5% is shown as 87: both values are cut, not rounded.
  p.address_done(0x1FBF, 448, 512);  // seven eighths in four: about half a second left
  ASSERT_EQ(con.titles.size(), 3u);
  EXPECT_EQ(con.titles[1], "tms370: reading EEPROM 25% 0x1E7F, 0:03 left");
  EXPECT_EQ(con.titles[2], "tms370: reading EEPROM 87% 0x1FBF, 0:00 left");
}

TEST(pass_progress, the_title_says_how_far_where_and_how_long_is_left) {
  using std::chrono::seconds;
  // 21407 is the smallest count that gives 37%; 21406 of 57856 is still 36.99%. 302 seconds split
  // into 5 * 60 + 2, and the seconds keep two digits.
  EXPECT_EQ(progress_text("reading EEPROM+ROM", 21407, 57856, 0x5A40, seconds(302)),
            "tms370: reading EEPROM+ROM 37% 0x5A40, 5:02 left");
  EXPECT_EQ(progress_text("writing", 62, 512, 0x1E3D, seconds(9)), "tms370: writing 12% 0x1E3D, 0:09 left");
}
}  // namespace
