// Terminal key sequences to PC keyboard codes.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Reduces the decoder's output to plain ints so that a case can compare a whole list at once. With
// final false, more bytes may still follow and an unfinished sequence is left alone; with final
// true, what is left must be settled now. The count of consumed bytes is stored through used,
// which may be null.
std::vector<int> codes(const std::string& bytes, bool final = true, size_t* used = nullptr) {
  std::vector<key_code> out;
  size_t n = decode_keys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), final, out);
  if (used) *used = n;
  std::vector<int> v;
  for (auto k : out) v.push_back(k.code);
  return v;
}

// One row of the table. The name becomes part of the test's name, so two rows must still differ
// once their spaces are turned into underscores.
struct seq_case {
  const char* name;
  std::string bytes;
  std::vector<int> want;
};

// Found by argument-dependent lookup, so it has to stay in the namespace of seq_case. It keeps raw
// escape bytes out of the test listing.
void PrintTo(const seq_case& c, std::ostream* os) { *os << c.name; }

class key_sequences : public ::testing::TestWithParam<seq_case> {};

// Final is false on purpose: a complete sequence must decode at once, without waiting for another
// byte. Dropped sequences must be consumed whole as well, or their tail would turn up as typed
// keys.
TEST_P(key_sequences, decode_to_pc_codes) {
  const auto& c = GetParam();
  size_t used = 0;
  EXPECT_EQ(codes(c.bytes, false, &used), c.want) << c.name;
  EXPECT_EQ(used, c.bytes.size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    table, key_sequences,
    ::testing::Values(
        seq_case{"up", "\x1b[A", {0, 72}}, seq_case{"down", "\x1b[B", {0, 80}},
        seq_case{"right", "\x1b[C", {0, 77}}, seq_case{"left", "\x1b[D", {0, 75}},
        seq_case{"up ss3", "\x1bOA", {0, 72}}, seq_case{"home", "\x1b[H", {0, 71}},
        seq_case{"end ss3", "\x1bOF", {0, 79}}, seq_case{"home vt", "\x1b[1~", {0, 71}},
        seq_case{"ins", "\x1b[2~", {0, 82}}, seq_case{"del", "\x1b[3~", {0, 83}},
        seq_case{"end vt", "\x1b[4~", {0, 79}}, seq_case{"pgup", "\x1b[5~", {0, 73}},
        seq_case{"pgdn", "\x1b[6~", {0, 81}}, seq_case{"f1", "\x1bOP", {0, 59}},
        seq_case{"f4", "\x1bOS", {0, 62}}, seq_case{"f5", "\x1b[15~", {0, 63}},
        seq_case{"f6", "\x1b[17~", {0, 64}}, seq_case{"f10", "\x1b[21~", {0, 68}},
        seq_case{"f12", "\x1b[24~", {0, 134}}, seq_case{"f1 linux", "\x1b[[A", {0, 59}},
        seq_case{"ctrl up", "\x1b[1;5A", {0, 72}}, seq_case{"alt n", "\x1bn", {0, 49}},
        seq_case{"alt N", "\x1bN", {0, 49}}, seq_case{"alt q", "\x1bq", {0, 16}},
        seq_case{"alt m", "\x1bm", {0, 50}}, seq_case{"alt 1", "\x1b" "1", {0, 120}},
        seq_case{"alt 5", "\x1b" "5", {0, 124}}, seq_case{"alt 9", "\x1b" "9", {0, 128}},
        seq_case{"alt 0", "\x1b" "0", {0, 129}},
        // Alt with a punctuation key: 0 and the key's PC scan code, so Alt+, is 0,51 (acted on as
        // "3") and Alt+] is 0,27 (as ESC), as on a PC.
        seq_case{"alt comma", "\x1b,", {0, 51}}, seq_case{"alt period", "\x1b.", {0, 52}},
        seq_case{"alt slash", "\x1b/", {0, 53}}, seq_case{"alt semicolon", "\x1b;", {0, 39}},
        seq_case{"alt quote", "\x1b'", {0, 40}}, seq_case{"alt backquote", "\x1b`", {0, 41}},
        seq_case{"alt backslash", "\x1b\\", {0, 43}}, seq_case{"alt bracket", "\x1b]", {0, 27}},
        seq_case{"alt minus", "\x1b-", {0, 130}}, seq_case{"alt equals", "\x1b=", {0, 131}},
        seq_case{"alt less", "\x1b<", {0, 51}}, seq_case{"alt question", "\x1b?", {0, 53}},
        seq_case{"alt underscore", "\x1b_", {0, 130}}, seq_case{"alt plus", "\x1b+", {0, 131}},
        seq_case{"alt bang", "\x1b!", {0, 120}},
        // Alt with Enter, Backspace and Tab: 0 and their scan codes, as a PC's BIOS gives them;
        // Alt+Space is a space.
        seq_case{"alt enter", "\x1b\r", {0, 28}}, seq_case{"alt backspace", "\x1b\x7f", {0, 14}},
        seq_case{"alt ctrl h", "\x1b\x08", {0, 14}}, seq_case{"alt tab", "\x1b\t", {0, 165}},
        seq_case{"alt space", "\x1b ", {' '}},
        // A byte on no key with a scan code: ESC, then the byte.
        seq_case{"esc high byte", "\x1b\xe9", {27, 0xE9}}, seq_case{"esc ctrl a", "\x1b\x01", {27, 1}},
        seq_case{"unknown csi dropped", "\x1b[99~", {}},
        seq_case{"mouse report dropped", "\x1b[<0;1;2M", {}}, seq_case{"shift tab", "\x1b[Z", {0, 15}},
        seq_case{"plain keys", "1a\r", {'1', 'a', 13}}, seq_case{"ctrl-c", "\x03", {3}},
        seq_case{"backspace", "\x7f", {8}}, seq_case{"esc esc", "\x1b\x1b[A", {27, 0, 72}},
        seq_case{"high byte", "\xe9", {0xE9}}, seq_case{"two arrows", "\x1b[A\x1b[B", {0, 72, 0, 80}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(keys, a_lone_esc_waits_for_more_then_is_esc) {
  // Starts at 99 so that the 0 below must have been stored by the decoder.
  size_t used = 99;
  EXPECT_TRUE(codes("\x1b", false, &used).empty());
  // Zero consumed tells the caller to keep the ESC and offer it again with the bytes that follow.
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(codes("\x1b", true), std::vector<int>{27});
}

TEST(keys, a_cut_off_sequence_waits_and_is_never_taken_for_esc) {
  for (std::string s : {"\x1b[1", "\x1b[1;5", "\x1b[["}) {
    size_t used = 99;
    // The message leaves out the leading ESC, which would otherwise act on the terminal showing
    // the failure.
    EXPECT_TRUE(codes(s, false, &used).empty()) << s.substr(1);
    EXPECT_EQ(used, 0u);
    EXPECT_TRUE(codes(s, true).empty()) << s.substr(1);
  }
}

// ESC O may still grow into ESC O A, the Up key, so nothing comes out until final is true. Then it
// is Alt+O, 0 and scan code 24; ESC [ becomes 0 and 26 in the same way.
TEST(keys, esc_o_or_esc_bracket_alone_settles_as_alt_with_that_key) {
  EXPECT_TRUE(codes("\x1bO", false).empty());
  EXPECT_EQ(codes("\x1bO", true), (std::vector<int>{0, 24}));
  EXPECT_TRUE(codes("\x1b[", false).empty());
  EXPECT_EQ(codes("\x1b[", true), (std::vector<int>{0, 26}));
  // A double ESC stays two: it still cancels twice.
  EXPECT_EQ(codes("\x1b\x1b", true), (std::vector<int>{27, 27}));
}

// A bare 72 is also the letter H, so the flag is what tells a scan code from a character. Here 0
// is unmarked, 72 is marked, and the Ctrl-C after it is unmarked again.
TEST(keys, only_the_scan_code_after_a_zero_is_marked_second) {
  std::vector<key_code> out;
  // An array and not a string literal, so that sizeof is the four bytes meant, with no closing
  // zero.
  const uint8_t in[] = {0x1b, '[', 'A', 3};
  decode_keys(in, sizeof in, false, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FALSE(out[0].second);
  EXPECT_TRUE(out[1].second);
  EXPECT_FALSE(out[2].second);
}
}  // namespace
