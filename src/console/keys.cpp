// Terminal key sequences (xterm, VT220, the Linux console) to PC keyboard codes.
#include "console/keys.h"

#include <cctype>

namespace {
constexpr uint8_t esc = 0x1B;
constexpr size_t longest_sequence = 24;  // longer "sequences" are noise and dropped

// PC scan codes of the letters a..z, as Alt+letter reports them.
constexpr int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// PC scan codes of the keys that carry punctuation (a US keyboard's), as Alt with them reports
// them; 0 for a byte on no such key.
int punctuation_scan(uint8_t b) {
  switch (b) {
    case ',': case '<': return 51;
    case '.': case '>': return 52;
    case '/': case '?': return 53;
    case ';': case ':': return 39;
    case '\'': case '"': return 40;
    case '`': case '~': return 41;
    case '\\': case '|': return 43;
    case '[': case '{': return 26;
    case ']': case '}': return 27;
    case '-': case '_': return 130;
    case '=': case '+': return 131;
    case '!': return 120;
    case '@': return 121;
    case '#': return 122;
    case '$': return 123;
    case '%': return 124;
    case '^': return 125;
    case '&': return 126;
    case '*': return 127;
    case '(': return 128;
    case ')': return 129;
    default: return 0;
  }
}

// PC scan codes of Enter, Backspace and Tab as Alt with them reports them (an enhanced
// keyboard's BIOS), for the byte a terminal sends for the key; 0 for any other byte.
int alt_key_scan(uint8_t b) {
  switch (b) {
    case '\r': return 28;
    case 0x7F: case 0x08: return 14;
    case '\t': return 165;
    default: return 0;
  }
}

void ext(std::vector<key_code>& out, int scan) {
  out.push_back({0, false});
  out.push_back({scan, true});
}

void plain(std::vector<key_code>& out, uint8_t b) {
  if (b == 0x7F) out.push_back({8, false});  // Backspace, as a PC sends it
  else if (b == 0x00) ext(out, 3);           // Ctrl-@ is 0, 3 on a PC
  else out.push_back({b, false});
}

// Scan code for a cursor-style final byte (CSI or SS3), or 0.
int cursor_scan(uint8_t f) {
  switch (f) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'E': return 76;  // keypad 5
    case 'P': return scan_f1;
    case 'Q': return scan_f1 + 1;
    case 'R': return scan_f1 + 2;
    case 'S': return scan_f1 + 3;
    case 'Z': return 15;  // Shift-Tab
    default: return 0;
  }
}

// Scan code for "CSI n ~", or 0.
int tilde_scan(int n) {
  switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_ins;
    case 3: return scan_del;
    case 4: case 8: return scan_end;
    case 5: return scan_pgup;
    case 6: return scan_pgdn;
    case 11: case 12: case 13: case 14: case 15: return scan_f1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return scan_f1 + 5 + (n - 17);
    case 23: return scan_f11;
    case 24: return scan_f11 + 1;
    default: return 0;
  }
}

// The keypad in application mode sends SS3 with these finals for plain characters.
int keypad_char(uint8_t f) {
  if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
  switch (f) {
    case 'M': return '\r';
    case 'j': return '*';
    case 'k': return '+';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
  }
}

enum class parsed { done, incomplete };

// Parses "ESC [ ..." from in[0]; sets `used`.
parsed csi(const uint8_t* in, size_t n, std::vector<key_code>& out, size_t& used) {
  size_t i = 2;
  if (i < n && in[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (i + 1 >= n) return parsed::incomplete;
    uint8_t f = in[i + 1];
    if (f >= 'A' && f <= 'E') ext(out, scan_f1 + (f - 'A'));
    used = i + 2;
    return parsed::done;
  }
  int first = -1;
  int value = 0;
  bool in_first = true;
  for (; i < n && i < longest_sequence; ++i) {
    uint8_t b = in[i];
    if (b >= '0' && b <= '9') {
      value = value * 10 + (b - '0');
      if (value > 9999) value = 9999;
      continue;
    }
    if (b == ';') {
      if (in_first) first = value;
      in_first = false;
      continue;
    }
    if (b >= 0x20 && b <= 0x3F) continue;  // other parameter and intermediate bytes
    if (in_first) first = value;
    used = i + 1;
    if (b == '~') {
      if (int s = tilde_scan(first)) ext(out, s);
    } else if (b >= 0x40 && b <= 0x7E) {
      if (int s = cursor_scan(b)) ext(out, s);  // modifiers (";5") give the plain key
    }
    // Anything else ends a malformed sequence; it is dropped with it.
    return parsed::done;
  }
  if (i >= longest_sequence) {
    used = i;
    return parsed::done;
  }
  return parsed::incomplete;
}

// Parses "ESC O x" from in[0].
parsed ss3(const uint8_t* in, size_t n, std::vector<key_code>& out, size_t& used) {
  if (n < 3) return parsed::incomplete;
  uint8_t f = in[2];
  if (int s = cursor_scan(f)) ext(out, s);
  else if (int c = keypad_char(f)) out.push_back({c, false});
  used = 3;
  return parsed::done;
}
}  // namespace

size_t decode_keys(const uint8_t* in, size_t n, bool final, std::vector<key_code>& out) {
  size_t at = 0;
  while (at < n) {
    const uint8_t* p = in + at;
    size_t left = n - at;
    if (p[0] != esc) {
      plain(out, p[0]);
      ++at;
      continue;
    }
    if (left == 1) {
      if (!final) break;
      out.push_back({27, false});
      ++at;
      continue;
    }
    uint8_t b = p[1];
    size_t used = 0;
    parsed r = parsed::done;
    if (b == '[' && left == 2 && final) {
      ext(out, punctuation_scan('['));  // Alt+[ after all
      used = 2;
    } else if (b == '[') {
      r = csi(p, left, out, used);
    } else if (b == 'O') {
      if (left == 2 && final) {
        ext(out, letter_scan['o' - 'a']);  // Alt+O after all
        used = 2;
      } else {
        r = ss3(p, left, out, used);
      }
    } else if (std::isalpha(b)) {
      ext(out, letter_scan[std::tolower(b) - 'a']);
      used = 2;
    } else if (b >= '1' && b <= '9') {
      ext(out, 120 + (b - '1'));
      used = 2;
    } else if (b == '0') {
      ext(out, 129);
      used = 2;
    } else if (int scan = punctuation_scan(b)) {
      ext(out, scan);
      used = 2;
    } else if (int key_scan = alt_key_scan(b)) {
      ext(out, key_scan);
      used = 2;
    } else if (b == ' ') {
      out.push_back({' ', false});  // Alt+Space: the BIOS gives the space itself
      used = 2;
    } else {
      // ESC ESC, or ESC and some other byte: the ESC stands alone; the byte is read afresh.
      out.push_back({27, false});
      used = 1;
    }
    if (r == parsed::incomplete) {
      if (!final) break;
      at = n;  // a control sequence cut short is dropped, never mistaken for ESC
      continue;
    }
    at += used;
  }
  return at;
}
