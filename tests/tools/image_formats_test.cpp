// Intel HEX and S-records as tms370-cli reads and writes them: what srec_cat writes is read,
// what it must not be is refused with the line and the reason, and what is written reads back.
#include "cli/file_format.h"
#include "cli/image_formats.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"

namespace {
using cell_map = std::map<uint32_t, uint8_t>;

// Copies the table into an ordered map so that one EXPECT_EQ covers addresses and values together:
// a missing cell, an extra one or a wrong value all fail it, and the order in which each() visits
// the cells doesn't matter.
cell_map as_map(const cell_table& t) {
  cell_map m;
  t.each([&](uint32_t a, uint8_t v) { m[a] = v; });
  return m;
}

// The rows fix two rules: the extension is matched whatever its case (A.IHX, a.S28), and a forced
// format beats the name (a.hex with raw gives raw). A name with no known record extension, such as
// a.bin or the bare "-", comes out as raw.
TEST(image_formats, the_name_or_the_option_chooses_the_format) {
  struct row {
    const char* name;
    const char* forced;
    std::string want;
  } rows[] = {
      {"a.hex", "", "ihex"},  {"A.IHX", "", "ihex"}, {"a.s19", "", "srec"},  {"a.S28", "", "srec"},
      {"a.s37", "", "srec"},  {"a.srec", "", "srec"}, {"a.mot", "", "srec"}, {"a.bin", "", "raw"},
      {"-", "", "raw"},       {"a.hex", "raw", "raw"}, {"-", "srec", "srec"}, {"a", "ihex", "ihex"},
  };
  for (const row& r : rows) {
    // The result can be empty, so it is asserted before the dereference below it; going on with an
    // empty one would crash the run instead of failing the test.
    auto f = choose_format(r.name, r.forced);
    ASSERT_TRUE(f) << r.name;
    EXPECT_EQ(f->name(), r.want) << r.name << " " << r.forced;
  }
  // An unknown forced format is refused and doesn't fall back on the name: a.bin alone would have
  // given raw.
  EXPECT_FALSE(choose_format("a.bin", "elf"));
}

// A raw FILE is the whole EEPROM: an empty one refused, a short or long one taken with a word.
TEST(image_formats, a_raw_file_gives_the_eeprom_and_says_what_it_made_of_its_length) {
  auto raw = choose_format("x.bin", "");
  struct row {
    size_t length;
    std::string error, warning;
  } rows[] = {
      {0, "empty; nothing is sent (a failed conversion?)", ""},
      {300, "", "is 300 bytes, not 512; the rest is taken as 0x00"},
      {512, "", ""},
      {513, "", "is more than 512 bytes, not 512; the bytes past 512 are ignored"},
  };
  for (const row& r : rows) {
    // At most 512 bytes are handed over, so in the 513 row the reader sees 512 bytes and learns of
    // the extra one from the length given to finish() alone. The warning must therefore come from
    // that length, not from a count of the bytes taken.
    std::vector<uint8_t> bytes(std::min<size_t>(r.length, 512), 0x5A);
    cell_table cells;
    std::string error, warning;
    auto reader = raw->reader(0x1E00, 0x1FFF, cells);
    reader->take(bytes.data(), bytes.size());
    // finish() returns true for a short or long file too: a warning goes with success, and only
    // the empty file is an error here.
    EXPECT_EQ(reader->finish(r.length, error, warning), r.error.empty()) << r.length;
    EXPECT_EQ(error, r.error) << r.length;
    EXPECT_EQ(warning, r.warning) << r.length;
    if (!r.error.empty()) continue;
    ASSERT_EQ(cells.size(), 512u);
    EXPECT_EQ(cells.first(), 0x1E00u);
    // With 300 bytes the last one from the file lands at 0x1E00 + 299 = 0x1F2B, and 0x1F2C is the
    // first cell filled with 0x00. The 512 and 513 rows have 0x5A in both places.
    EXPECT_EQ(cells[0x1E00 + 299], 0x5A);
    EXPECT_EQ(cells[0x1E00 + 300], r.length > 300 ? 0x5A : 0x00);
  }
}

// A whole read (0x1E00..0xFFFF) into .s19 is S1 records alone, into .s28 S2, into .s37 S3.
TEST(image_formats, a_read_of_everything_writes_the_records_its_name_asks_for) {
  // 0xE200 is 0x10000 - 0x1E00, so the data ends exactly at 0xFFFF. Every address still fits the
  // two bytes of an S1 record, which is why the name alone can decide between S1, S2 and S3.
  std::vector<uint8_t> data(0xE200, 0x5A);
  for (auto [name, data_type, end_type] : {std::tuple{"all.s19", '1', '9'}, std::tuple{"all.s28", '2', '8'},
                                           std::tuple{"all.s37", '3', '7'}}) {
    std::string text = choose_format(name, "")->file_bytes(0x1E00, data.data(), data.size());
    size_t records = 0;
    // `at` is the start of a line, and the character behind the S is the record's type. The loop
    // ends when the line end found is the text's last character.
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      char type = text[at + 1];
      // The S0 header may stand in front of any data type, so it is left out of the check and of
      // the count.
      if (type == '0') continue;
      // Each data type has its own end record: S1 goes with S9, S2 with S8, S3 with S7. A mix of
      // widths fails here, and so would an S5 or S6 count record.
      EXPECT_TRUE(type == data_type || type == end_type) << name << ": S" << type;
      records += type == data_type;
    }
    // Records carry 16 data bytes each: 0xE200 / 16 = 3616 of them, with no short one at the end.
    EXPECT_EQ(records, data.size() / 16) << name;
  }
}

TEST(image_formats, what_is_written_reads_back_cell_for_cell) {
  std::vector<uint8_t> data(300);
  // The value wraps at 256 (k = 37 gives 259, stored as 3). As 7 is odd, cells less than 256 apart
  // never hold the same value, so data shifted by a byte or a record shows up.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7);
  // The number of address bytes: 2 writes S1 records, 3 writes S2 and 4 writes S3.
  for (int ab : {2, 3, 4}) {
    cell_table cells;
    std::string error;
    ASSERT_TRUE(parse_srec(write_srec(0x1E00, data.data(), data.size(), ab, "tms370-cli"), 0x1E00, 0xFFFF, cells, error))
        << error;
    ASSERT_EQ(cells.size(), data.size());
    EXPECT_EQ(cells.first(), 0x1E00u);
    // last() is an address, here 0x1E00 + 299 = 0x1F2B, and its cell must hold 299 * 7 = 2093, cut
    // to 0x2D.
    EXPECT_EQ(cells[cells.last()], data.back());
  }
  cell_table cells;
  std::string error;
  std::string hex = write_ihex(0x1E00, data.data(), data.size());
  // One full line is 44 characters: the colon, 21 bytes as 42 digits (count, two address bytes,
  // type, 16 data, checksum) and the line end. The bytes before the checksum add up to 0x76 modulo
  // 256, and 0x8A brings that to zero.
  EXPECT_EQ(hex.substr(0, 44), ":101E000000070E151C232A31383F464D545B62698A\n");
  EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
  ASSERT_TRUE(parse_ihex(hex, 0x1E00, 0xFFFF, cells, error)) << error;
  ASSERT_EQ(cells.size(), data.size());
  for (size_t k = 0; k < data.size(); ++k) ASSERT_EQ(cells[0x1E00 + static_cast<uint32_t>(k)], data[k]) << k;
}

TEST(image_formats, records_of_every_kind_srec_cat_writes_are_read) {
  // HEX with an extended linear address (04) and a start address (05), CR LF line ends.
  std::string hex = ":020000040000FA\r\n:021F0000A5A595\r\n:0400000500001E00D9\r\n:00000001FF\r\n";
  cell_table cells;
  std::string error;
  ASSERT_TRUE(parse_ihex(hex, 0x1E00, 0x1FFF, cells, error)) << error;
  // Two cells and no more: the type 04 and type 05 records steer or describe the load but must not
  // leave cells of their own.
  EXPECT_EQ(as_map(cells), (cell_map{{0x1F00, 0xA5}, {0x1F01, 0xA5}}));
  // An extended segment address (02): base 0x1E00 = 0x01E0 * 16.
  cells.clear();
  ASSERT_TRUE(parse_ihex(":0200000201E01B\n:0100000042BD\n:00000001FF\n", 0x1E00, 0x1FFF, cells, error)) << error;
  EXPECT_EQ(as_map(cells), (cell_map{{0x1E00, 0x42}}));
  // S-records: the S0 header, data in S1, S2 and S3, the S5 count, the S9 end.
  std::string srec = "S00600004844521B\nS1051E00414259\nS2050000204397\nS30700001E0244454F\nS5030003F9\nS9030000FC\n";
  cells.clear();
  // The range starts at 0 here because the S2 record's cell, 0x0020, lies below the EEPROM. The S5
  // count of 3 covers the S1, S2 and S3 records; the S0 header isn't counted.
  ASSERT_TRUE(parse_srec(srec, 0, 0xFFFF, cells, error)) << error;
  EXPECT_EQ(as_map(cells), (cell_map{{0x1E00, 0x41}, {0x1E01, 0x42}, {0x0020, 0x43}, {0x1E02, 0x44}, {0x1E03, 0x45}}));
}

// Each message names the first offending line. In the row given again, the first record fills
// 0x1F00 and 0x1F01, so the second collides at 0x1F01. In the 0x010000 row, the type 04 record
// sets the upper 16 address bits to 1, and the data record at offset 0 lands just past 16 bits.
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
    cell_table cells;
    std::string error;
    bool ok = r.hex ? parse_ihex(r.text, 0x1E00, 0x1FFF, cells, error) : parse_srec(r.text, 0x1E00, 0x1FFF, cells, error);
    if (r.error.empty()) {
      EXPECT_TRUE(ok) << r.text << error;
      // A file with an end record and no data parses without an error, so a caller has to look at
      // the table to tell that nothing came in.
      EXPECT_TRUE(cells.empty());
    } else {
      EXPECT_FALSE(ok) << r.text;
      EXPECT_EQ(error, r.error) << r.text;
    }
  }
}

// Records built with their checksums, so that each row of the table below is wrong in one way.
std::string ihex(uint8_t type, uint16_t adr, const std::vector<uint8_t>& data) {
  // The record's bytes in file order: count, address high byte first, type, then data. The count
  // is one byte, so `data` can hold at most 255. ihex(0, 0x1E00, {0x41}) gives 01 1E 00 00 41,
  // which sums to 0x60, and the checksum 0xA0 makes it ":011E000041A0".
  std::vector<uint8_t> b{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(adr >> 8), static_cast<uint8_t>(adr), type};
  b.insert(b.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
  // Two's complement: all bytes of the record, checksum included, then add up to zero modulo 256.
  b.push_back(static_cast<uint8_t>(-sum));
  std::string s = ":";
  char h[3];
  for (uint8_t x : b) {
    std::snprintf(h, sizeof h, "%02X", x);
    s += h;
  }
  // No line end is added, so that a row can put LF, CR LF, padding or nothing behind the record.
  return s;
}

// The address comes as separate bytes, so a row can give a record the wrong address width, such as
// an S9 with three bytes, and still have a matching count and checksum.
std::string srec(int type, const std::vector<uint8_t>& address, const std::vector<uint8_t>& data) {
  // The count covers the address, the data and the checksum itself, hence the + 1. For S1 at
  // 0x1E00 with 0x41 0x42 it is 5; the sum is 0xA6 and its complement 0x59, giving
  // "S1051E00414259".
  std::vector<uint8_t> b{static_cast<uint8_t>(address.size() + data.size() + 1)};
  b.insert(b.end(), address.begin(), address.end());
  b.insert(b.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
  // One's complement, unlike HEX: with the checksum added, the sum is 0xFF. The type digit isn't
  // part of it.
  b.push_back(static_cast<uint8_t>(~sum));
  std::string s = "S";
  s += static_cast<char>('0' + type);
  char h[3];
  for (uint8_t x : b) {
    std::snprintf(h, sizeof h, "%02X", x);
    s += h;
  }
  return s;
}

// What srec_cat makes of a file: refuses it (an error), or reads it (perhaps with a warning).
enum class srec_cat_says { refuses, reads };

// One file with two verdicts: `error` is what our parser must say, `judge` what srec_cat does.
// They may differ in one direction, a file that srec_cat reads and we refuse.
struct strict_row {
  const char* what;
  bool hex;
  std::string text;
  std::string error;  // ours; empty: read
  // Compared with the real tool's exit status in the srec_cat test; the parsing tests don't look
  // at it.
  srec_cat_says judge;
};

std::vector<strict_row> strict_rows() {
  const std::string d1 = ihex(0, 0x1E00, {0x41}), end = ihex(1, 0, {});
  // s1 fills 0x1E00 and 0x1E01, and s1b starts at 0x1E02, so a row can use both without a cell
  // being given twice.
  const std::string s1 = srec(1, {0x1E, 0x00}, {0x41, 0x42}), s1b = srec(1, {0x1E, 0x02}, {0x43}),
                    s9 = srec(9, {0, 0}, {});
  using j = srec_cat_says;
  // Two rules are easy to miss. One CR before the LF belongs to the line end, a second one is
  // padding; padding characters are accepted after the end record's line but not on a record's
  // line. A count record may close an S-record file in place of S7..S9, but only as the last
  // record: with data behind it, the file counts as having no end. NULs are added as
  // std::string(1, '\0') because a literal would stop at them.
  return {
      {"type 05 of length 1", true, ihex(5, 0, {1}) + "\n" + end + "\n", "line 1: a type 5 record must hold 4 bytes", j::refuses},
      {"type 03 of length 2", true, ihex(3, 0, {0, 1}) + "\n" + end + "\n", "line 1: a type 3 record must hold 4 bytes", j::refuses},
      {"type 02 of length 1", true, ihex(2, 0, {0}) + "\n" + end + "\n", "line 1: a type 2 record must hold 2 bytes", j::refuses},
      {"type 04 with an address field", true, ihex(4, 0x1234, {0, 0}) + "\n" + end + "\n",
       "line 1: a type 4 record's address field must be zero", j::refuses},
      {"type 02 with an address field", true, ihex(2, 1, {0, 0}) + "\n" + end + "\n",
       "line 1: a type 2 record's address field must be zero", j::refuses},
      {"type 05 with an address field", true, ihex(5, 0x1234, {0, 0, 0x1E, 0}) + "\n" + end + "\n",
       "line 1: a type 5 record's address field must be zero", j::refuses},
      {"an end record with data", true, d1 + "\n" + ihex(1, 0, {0xAA}) + "\n", "line 2: an end record with data", j::refuses},
      {"type 06", true, ihex(6, 0, {}) + "\n" + end + "\n", "line 1: unknown record type 6", j::refuses},
      {"no end record", true, d1 + "\n", "no end record (a file cut short?)", j::reads},
      {"data after the end record", true, d1 + "\n" + end + "\n" + ihex(0, 0x1E01, {0x42}) + "\n",
       "line 3: a record after the end record (two files joined?)", j::reads},
      {"an end record with a start address", true, d1 + "\n" + ihex(1, 0x1234, {}) + "\n", "", j::reads},
      {"a last line without its line end", true, d1 + "\n" + end, "", j::reads},
      {"CR LF", true, d1 + "\r\n" + end + "\r\n", "", j::reads},
      {"Ctrl-Z, NUL and blank lines after the end", true, d1 + "\r\n" + end + "\r\n\x1A" + std::string(1, '\0') + "\n\n", "",
       j::reads},
      {"a blank behind a record's checksum", true, d1 + " \n" + end + "\n",
       "line 1: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::refuses},
      {"a Ctrl-Z on the end record's line", true, d1 + "\n" + end + "\x1A\n",
       "line 2: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::refuses},
      {"a NUL on the end record's line", true, d1 + "\n" + end + std::string(1, '\0') + "\n",
       "line 2: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::refuses},
      {"CR CR LF", true, d1 + "\r\r\n" + end + "\n",
       "line 1: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::refuses},
      {"blank lines between records", true, d1 + "\n\n \t\r\n\r\n" + end + "\n", "", j::reads},
      {"a Ctrl-Z between records", true, d1 + "\n\x1A\n" + end + "\n",
       "line 2: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::reads},
      {"a tab behind an S-record's checksum", false, s1 + "\t\n" + s9 + "\n",
       "line 1: padding behind the record's checksum (a space, tab, CR, NUL or Ctrl-Z)", j::refuses},
      {"a count record that disagrees", false, s1 + "\n" + srec(5, {0, 2}, {}) + "\n" + s9 + "\n",
       "line 2: the count record says 2 data records, the file has 1 (a record lost?)", j::refuses},
      {"a count record that agrees", false, s1 + "\n" + s1b + "\n" + srec(5, {0, 2}, {}) + "\n" + s9 + "\n", "", j::reads},
      {"an S6 count", false, s1 + "\n" + srec(6, {0, 0, 1}, {}) + "\n" + s9 + "\n", "", j::reads},
      {"an S9 of three address bytes", false, s1 + "\n" + srec(9, {0, 0, 0}, {}) + "\n",
       "line 2: an S9 record must hold 2 address bytes and no data", j::reads},
      {"an S8 of two address bytes", false, srec(2, {0, 0x1E, 0}, {1}) + "\n" + srec(8, {0, 0}, {}) + "\n",
       "line 2: a record too short for its address", j::refuses},
      {"an S7 with data", false, srec(3, {0, 0, 0x1E, 0}, {1}) + "\n" + srec(7, {0, 0, 0, 0}, {1}) + "\n",
       "line 2: an S7 record must hold 4 address bytes and no data", j::reads},
      {"an S9 with a start address", false, s1 + "\n" + srec(9, {0x1E, 0x00}, {}) + "\n", "", j::reads},
      {"no end record (S)", false, s1 + "\n", "no end record (a file cut short?)", j::reads},
      {"a count record last, as srec_cat writes without a start address", false,
       srec(0, {0, 0}, {'h'}) + "\n" + s1 + "\n" + srec(5, {0, 1}, {}) + "\n", "", j::reads},
      {"data after the closing count record", false, s1 + "\n" + srec(5, {0, 1}, {}) + "\n" + s1b + "\n",
       "no end record (a file cut short?)", j::reads},
      {"data after S9", false, s1 + "\n" + s9 + "\n" + s1b + "\n", "line 3: a record after the end record (two files joined?)",
       j::reads},
      {"S4", false, s1 + "\n" + srec(4, {0, 0}, {}) + "\n" + s9 + "\n", "line 2: unknown record type S4", j::refuses},
  };
}

TEST(image_formats, what_a_cut_joined_or_malformed_file_shows_is_refused_and_what_tools_write_is_read) {
  for (const strict_row& r : strict_rows()) {
    cell_table cells;
    std::string error;
    bool ok = r.hex ? parse_ihex(r.text, 0, 0xFFFF, cells, error) : parse_srec(r.text, 0, 0xFFFF, cells, error);
    EXPECT_EQ(ok, r.error.empty()) << r.what << ": " << error;
    // Checked for accepted rows too: a successful parse must leave the error text empty.
    EXPECT_EQ(error, r.error) << r.what;
  }
}

// A FILE comes in pieces cut anywhere, a line end or a CR among the cuts: each row is judged
// the same fed a byte at a time, three at a time, or whole, with the same cells.
TEST(image_formats, a_file_read_in_pieces_is_judged_as_the_whole_file) {
  for (const strict_row& r : strict_rows()) {
    // The whole-text result is the reference for the pieces; whether it is right in itself is for
    // the test above to say.
    cell_table whole;
    std::string whole_error;
    bool whole_ok = r.hex ? parse_ihex(r.text, 0, 0xFFFF, whole, whole_error) : parse_srec(r.text, 0, 0xFFFF, whole, whole_error);
    for (size_t piece : {size_t{1}, size_t{3}}) {
      cell_table cells;
      // One reader lives through all pieces of a text, since it has to carry an unfinished line
      // and the line number from one feed() to the next.
      record_reader reader(syntax_of(r.hex ? "ihex" : "srec"), 0, 0xFFFF, cells);
      const auto* p = reinterpret_cast<const uint8_t*>(r.text.data());
      bool ok = true;
      // Feeding stops at the first refusal. min() trims the last piece: 14 bytes in threes go in
      // as 3, 3, 3, 3 and 2.
      for (size_t at = 0; ok && at < r.text.size(); at += piece) ok = reader.feed(p + at, std::min(piece, r.text.size() - at));
      // finish() is called once everything was accepted, and not after a refusal, whose error must
      // stand. Some faults show only there, such as a missing end record.
      ok = ok && reader.finish();
      EXPECT_EQ(ok, whole_ok) << r.what << " in pieces of " << piece;
      EXPECT_EQ(reader.error(), whole_error) << r.what << " in pieces of " << piece;
      // Compared for refused rows as well: the cells stored before the refusal must not depend on
      // where the cuts fell.
      EXPECT_EQ(as_map(cells), as_map(whole)) << r.what;
    }
  }
}

// No line is held past what a record can be: a long blank line or long padding is passed over as
// a short one, anything else that long is refused by its line.
TEST(image_formats, long_lines_are_judged_without_being_held) {
  const std::string d1 = ihex(0, 0x1E00, {0x41}), end = ihex(1, 0, {});
  struct row {
    const char* what;
    bool hex;
    std::string text, error;
  } rows[] = {
      {"100 KiB of blanks between records", true, d1 + "\n" + std::string(100 << 10, ' ') + "\n" + end + "\n", ""},
      {"100 KiB of NULs after the end", true, d1 + "\n" + end + "\n" + std::string(100 << 10, '\0'), ""},
      {"a 2 KiB line of hex digits", true, d1 + "\n:" + std::string(2048, '0') + "\n" + end + "\n",
       "line 2: longer than any record"},
      {"a record after 100 KiB of padding past the end", true, d1 + "\n" + end + "\n" + std::string(100 << 10, '\x1A') + d1,
       "line 3: a record after the end record (two files joined?)"},
  };
  for (const row& r : rows) {
    cell_table cells;
    std::string error;
    bool ok = r.hex ? parse_ihex(r.text, 0, 0xFFFF, cells, error) : parse_srec(r.text, 0, 0xFFFF, cells, error);
    EXPECT_EQ(ok, r.error.empty()) << r.what;
    EXPECT_EQ(error, r.error) << r.what;
  }
}

// A count record holds as many bits as its address field: 65,537 data records and an S5 of 1.
TEST(image_formats, a_count_is_compared_as_srec_cat_compares_it_modulo_its_width) {
  std::string text;
  // All these records name the same address, but with no data bytes they fill no cell, so none is
  // refused as given again.
  for (uint32_t a = 0; a < 65537; ++a) text += srec(2, {0, 0x1E, 0}, {}) + "\n";  // data records of no cells
  cell_table cells;
  std::string error;
  // An S5 count has 16 bits: 65537 modulo 65536 is 1, so the count agrees.
  EXPECT_TRUE(parse_srec(text + srec(5, {0, 1}, {}) + "\n" + srec(8, {0, 0, 0}, {}) + "\n", 0, 0xFFFF, cells, error)) << error;
  cells.clear();
  // The same records under an S6 count, which has 24 bits: 65537 fits unreduced and differs from
  // 1, so the file is refused.
  EXPECT_FALSE(parse_srec(text + srec(6, {0, 0, 1}, {}) + "\n" + srec(8, {0, 0, 0}, {}) + "\n", 0, 0xFFFF, cells, error));
}

// srec_cat, where it is installed, judges the same files: what it refuses, we refuse; what we
// refuse beyond it (no end record, records after it, S7..S9 of the wrong length) it only warns
// about or passes over.
TEST(image_formats, srec_cat_refuses_what_the_table_says_it_refuses) {
  if (std::system("command -v srec_cat > /dev/null 2>&1") != 0) GTEST_SKIP() << "no srec_cat (Debian: srecord)";
  temp_dir dir;
  for (const strict_row& r : strict_rows()) {
    std::string file = dir.file("in");
    // Binary mode keeps CR, NUL and Ctrl-Z as the row has them. The stream is a temporary, closed
    // at the end of this statement, so the file is complete before srec_cat opens it.
    std::ofstream(file, std::ios::binary) << r.text;
    // The input format is named outright, and the output is thrown away with the messages. Just
    // the exit status counts, so a file that draws a mere warning is one that srec_cat reads.
    std::string cmd = "srec_cat " + file + (r.hex ? " -intel" : " -motorola") + " -o /dev/null -intel > /dev/null 2>&1";
    bool reads = std::system(cmd.c_str()) == 0;
    EXPECT_EQ(reads, r.judge == srec_cat_says::reads) << r.what;
    // The check goes one way: a refusal by srec_cat demands an error in the table, while an error
    // of ours beside a successful read is allowed.
    if (r.judge == srec_cat_says::refuses) {
      EXPECT_FALSE(r.error.empty()) << r.what << ": srec_cat refuses it, so must we";
    }
    std::remove(file.c_str());
  }
}
// Firmware text in a FILE taken as raw: a first line that is one whole record, checksum and all.
TEST(image_formats, firmware_text_is_known_by_a_whole_record_on_its_first_line) {
  const std::string d1 = ihex(0, 0x1E00, {0x41}), s9 = srec(9, {0, 0}, {});
  // Replaces the two checksum digits with others that are sure to differ: "00", or "01" where they
  // were "00" already. Here A0 becomes 00, and the rest of the record stays well formed.
  std::string bad_sum = d1.substr(0, d1.size() - 2) + (d1.substr(d1.size() - 2) == "00" ? "01" : "00");
  struct row {
    std::string bytes;
    const char* kind;
  } rows[] = {
      {d1 + "\n:00000001FF\n", "Intel HEX"},
      {d1 + "\r\nrest", "Intel HEX"},
      {d1, "Intel HEX"},
      {s9 + "\n", "S-record"},
      {srec(0, {0, 0}, {'h', 'i'}) + "\r\n", "S-record"},
      {bad_sum + "\n", nullptr},           // the checksum is wrong: raw bytes that happen to look so
      {d1.substr(0, 7) + "\n", nullptr},   // cut
      {" " + d1 + "\n", nullptr},          // not at the start
      {std::string(512, '\xFF'), nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    const char* got = records_in(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size());
    // "raw" stands in for a null result on both sides, because a std::string can't be built from a
    // null pointer.
    EXPECT_EQ(got ? std::string(got) : "raw", r.kind ? std::string(r.kind) : "raw") << r.bytes;
  }
}
}  // namespace
