// Intel HEX and S-records as tms370-cli reads and writes them: what srec_cat writes is read,
// what it must not be is refused with the line and the reason, and what is written reads back.
#include "cli/image_formats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
TEST(image_formats, the_name_or_the_option_chooses_the_format) {
  struct row {
    const char* name;
    const char* forced;
    file_format want;
  } rows[] = {
      {"a.hex", "", file_format::ihex},  {"A.IHX", "", file_format::ihex}, {"a.s19", "", file_format::srec},
      {"a.S28", "", file_format::srec},  {"a.s37", "", file_format::srec}, {"a.srec", "", file_format::srec},
      {"a.mot", "", file_format::srec},  {"a.bin", "", file_format::raw},  {"-", "", file_format::raw},
      {"a.hex", "raw", file_format::raw}, {"-", "srec", file_format::srec}, {"a", "ihex", file_format::ihex},
  };
  for (const row& r : rows) {
    file_format f{};
    ASSERT_TRUE(format_for(r.name, r.forced, f)) << r.name;
    EXPECT_EQ(f, r.want) << r.name << " " << r.forced;
  }
  file_format f{};
  EXPECT_FALSE(format_for("a.bin", "elf", f));
  EXPECT_EQ(srec_address_bytes("a.s19", 0x1FFF), 2);
  EXPECT_EQ(srec_address_bytes("a.s28", 0x1FFF), 3);
  EXPECT_EQ(srec_address_bytes("a.s37", 0x1FFF), 4);
}

TEST(image_formats, what_is_written_reads_back_cell_for_cell) {
  std::vector<uint8_t> data(300);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7);
  for (int ab : {2, 3, 4}) {
    cell_map cells;
    std::string error;
    ASSERT_TRUE(parse_srec(write_srec(0x1E00, data.data(), data.size(), ab, "tms370-cli"), 0x1E00, 0xFFFF, cells, error))
        << error;
    ASSERT_EQ(cells.size(), data.size());
    EXPECT_EQ(cells.begin()->first, 0x1E00u);
    EXPECT_EQ(cells.rbegin()->second, data.back());
  }
  cell_map cells;
  std::string error;
  std::string hex = write_ihex(0x1E00, data.data(), data.size());
  EXPECT_EQ(hex.substr(0, 44), ":101E000000070E151C232A31383F464D545B62698A\n");
  EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
  ASSERT_TRUE(parse_ihex(hex, 0x1E00, 0xFFFF, cells, error)) << error;
  ASSERT_EQ(cells.size(), data.size());
  for (size_t k = 0; k < data.size(); ++k) ASSERT_EQ(cells[0x1E00 + static_cast<uint32_t>(k)], data[k]) << k;
}

TEST(image_formats, records_of_every_kind_srec_cat_writes_are_read) {
  // HEX with an extended linear address (04) and a start address (05), CR LF line ends.
  std::string hex = ":020000040000FA\r\n:021F0000A5A595\r\n:0400000500001E00D9\r\n:00000001FF\r\n";
  cell_map cells;
  std::string error;
  ASSERT_TRUE(parse_ihex(hex, 0x1E00, 0x1FFF, cells, error)) << error;
  EXPECT_EQ(cells, (cell_map{{0x1F00, 0xA5}, {0x1F01, 0xA5}}));
  // An extended segment address (02): base 0x1E00 = 0x01E0 * 16.
  cells.clear();
  ASSERT_TRUE(parse_ihex(":0200000201E01B\n:0100000042BD\n:00000001FF\n", 0x1E00, 0x1FFF, cells, error)) << error;
  EXPECT_EQ(cells, (cell_map{{0x1E00, 0x42}}));
  // S-records: the S0 header, data in S1, S2 and S3, the S5 count, the S9 end.
  std::string srec = "S00600004844521B\nS1051E00414259\nS2050000204397\nS30700001E0244454F\nS5030003F9\nS9030000FC\n";
  cells.clear();
  ASSERT_TRUE(parse_srec(srec, 0, 0xFFFF, cells, error)) << error;
  EXPECT_EQ(cells, (cell_map{{0x1E00, 0x41}, {0x1E01, 0x42}, {0x0020, 0x43}, {0x1E02, 0x44}, {0x1E03, 0x45}}));
}

TEST(image_formats, what_is_wrong_is_refused_with_its_line) {
  struct row {
    bool hex;
    std::string text, error;
  } rows[] = {
      {true, ":021F0000A5A594\n", "line 1: bad checksum"},
      {true, ":00000001FF\n", ""},  // no data records: the caller's empty FILE
      {true, ":021F0000A5A595\nhello\n", "line 2: not an Intel HEX record"},
      {true, ":031F0000A5A595\n", "line 1: the record's length does not match its count"},
      {true, ":021F0000A5A595\n:011F0100A53A\n", "line 2: 0x1F01 given again (first on line 1)"},
      {true, ":020000040001F9\n:0100000042BD\n", "line 2: 0x010000 is outside 0x1E00..0x1FFF"},
      {true, ":01200000429D\n", "line 1: 0x2000 is outside 0x1E00..0x1FFF"},
      {false, "S1051E00414258\n", "line 1: bad checksum"},
      {false, "S4051E00414259\n", "line 1: unknown record type S4"},
      {false, "X1051E00414255\n", "line 1: not an S-record"},
  };
  for (const row& r : rows) {
    cell_map cells;
    std::string error;
    bool ok = r.hex ? parse_ihex(r.text, 0x1E00, 0x1FFF, cells, error) : parse_srec(r.text, 0x1E00, 0x1FFF, cells, error);
    if (r.error.empty()) {
      EXPECT_TRUE(ok) << r.text << error;
      EXPECT_TRUE(cells.empty());
    } else {
      EXPECT_FALSE(ok) << r.text;
      EXPECT_EQ(error, r.error) << r.text;
    }
  }
}
}  // namespace
