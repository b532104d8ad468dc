// escaped: a small UTF-8 check, one sequence at a time.
#include "common/escaped.h"

#include <cstdio>

namespace {
void hex(std::string& out, unsigned char c) {
  char b[5];
  std::snprintf(b, sizeof b, "\\x%02x", c);
  out += b;
}

// The length of the well-formed UTF-8 sequence at `i` (no overlong forms, no surrogates, at most
// U+10FFFF), or 0.
size_t utf8_length(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  unsigned char d = at(i + 1);
  if (c == 0xE0 && d < 0xA0) return 0;  // overlong
  if (c == 0xED && d >= 0xA0) return 0;  // a surrogate
  if (c == 0xF0 && d < 0x90) return 0;  // overlong
  if (c == 0xF4 && d >= 0x90) return 0;  // past U+10FFFF
  return n;
}

// The code point of the well-formed sequence of `n` bytes at `i`.
unsigned code_point(const std::string& s, size_t i, size_t n) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 2) return (at(0) & 0x1Fu) << 6 | (at(1) & 0x3Fu);
  if (n == 3) return (at(0) & 0x0Fu) << 12 | (at(1) & 0x3Fu) << 6 | (at(2) & 0x3Fu);
  return (at(0) & 0x07u) << 18 | (at(1) & 0x3Fu) << 12 | (at(2) & 0x3Fu) << 6 | (at(3) & 0x3Fu);
}

// Characters that change how the text around them is shown without showing themselves: bidi
// controls (a name displayed reversed), zero-width and invisible format characters.
bool hides_itself(unsigned cp) {
  return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}
}  // namespace

std::string escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += s[i++];
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case 0x1B: out += "\\e"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: hex(out, c);
      }
      ++i;
      continue;
    }
    size_t n = utf8_length(s, i);
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) n = 0;  // a C1 control
    if (n == 0) {
      hex(out, c);
      ++i;
      continue;
    }
    if (unsigned cp = code_point(s, i, n); hides_itself(cp)) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04X", cp);
      out += b;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}
