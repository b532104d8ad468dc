// Reads DOSBox's 80x25 text screen out of a screenshot (an X window dump, `xwd -root`), cell by
// cell, by matching each 8x16 cell against the glyphs of the reference screen that glyphs.com
// draws (every code 0-255, 32 to a row on rows 1-8): no guess, a cell either is a known glyph or
// is said to be unknown. The cursor (DOSBox draws it as the same stroke on the cell's lines 13
// and 14, counted from 0) is found over whatever glyph it stands on, while it is shown: it
// blinks, so a caller that wants it looks again.
//
//   dos_screen --learn DUMP GLYPHS   the reference screen's glyphs into GLYPHS
//   dos_screen GLYPHS DUMP           the screen as 25 rows of text, then "cursor COL ROW" (from
//                                    1) or "cursor none"; a code outside 32-126 is \xNN, a cell
//                                    that matches no glyph is \?
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr int cols = 80, rows = 25, cell_w = 8, cell_h = 16;
constexpr int cursor_first = 13, cursor_last = 14;
using glyph = std::array<uint8_t, cell_h>;  // one byte a pixel row, the leftmost pixel in bit 7

struct image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  bool lit(int x, int y) const {
    uint32_t p = rgb[static_cast<size_t>(y) * width + x];
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x40;
  }
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "dos_screen: %s\n", why.c_str());
  std::exit(2);
}

// An XWD file of 24 or 32 bits a pixel, ZPixmap (what xwd writes of a TrueColor screen).
image read_xwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path + ": cannot be read");
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 100) fail(path + ": too short for an X window dump");
  uint32_t header = be32(b, 0), version = be32(b, 4), format = be32(b, 8);
  uint32_t width = be32(b, 16), height = be32(b, 20), byte_order = be32(b, 28);
  uint32_t bpp = be32(b, 44), line = be32(b, 48), ncolors = be32(b, 76);
  if (version != 7 || format != 2 || (bpp != 32 && bpp != 24)) fail(path + ": not a 24- or 32-bit ZPixmap dump");
  size_t at = header + size_t{ncolors} * 12;
  if (at + size_t{line} * height > b.size()) fail(path + ": cut short");
  image im;
  im.width = static_cast<int>(width);
  im.height = static_cast<int>(height);
  im.rgb.resize(size_t{width} * height);
  size_t step = bpp / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[at + size_t{y} * line + x * step];
      uint32_t v = byte_order ? (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])   // MSB first: xRGB
                              : (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);  // LSB first: BGRx
      if (byte_order && step == 4) v = uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      im.rgb[size_t{y} * width + x] = v;
    }
  if (im.width < cols * cell_w || im.height < rows * cell_h) fail(path + ": smaller than an 80x25 text screen");
  return im;
}

glyph cell_at(const image& im, int col, int row) {
  glyph g{};
  for (int y = 0; y < cell_h; ++y)
    for (int x = 0; x < cell_w; ++x)
      if (im.lit(col * cell_w + x, row * cell_h + y)) g[y] |= static_cast<uint8_t>(0x80 >> x);
  return g;
}

// The cell is glyph `g` with the cursor's stroke over it: the same stroke on both cursor lines,
// over whatever the glyph has there.
bool glyph_under_cursor(const glyph& cell, const glyph& g) {
  for (int y = 0; y < cell_h; ++y)
    if ((y < cursor_first || y > cursor_last) && cell[y] != g[y]) return false;
  uint8_t stroke = cell[cursor_last] & static_cast<uint8_t>(~g[cursor_last]);
  if (!stroke || (g[cursor_last] & ~cell[cursor_last])) return false;
  return cell[cursor_first] == (g[cursor_first] | stroke);
}

std::string shown(int code) {
  if (code < 0) return "\\?";
  if (code >= 32 && code < 127 && code != '\\') return std::string(1, static_cast<char>(code));
  if (code == '\\') return "\\\\";
  char b[16];
  std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned>(code) & 0xFF);
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "--learn") {
    image im = read_xwd(a[1]);
    std::ofstream out(a[2], std::ios::binary);
    for (int code = 0; code < 256; ++code) {
      glyph g = cell_at(im, code % 32, code / 32);
      out.write(reinterpret_cast<const char*>(g.data()), cell_h);
    }
    return out ? 0 : 2;
  }
  if (a.size() != 2) fail("usage: dos_screen --learn DUMP GLYPHS | dos_screen GLYPHS DUMP");
  std::ifstream gin(a[0], std::ios::binary);
  std::vector<glyph> glyphs(256);
  for (auto& g : glyphs) gin.read(reinterpret_cast<char*>(g.data()), cell_h);
  if (!gin) fail(a[0] + ": not a table of 256 glyphs");
  image im = read_xwd(a[1]);
  // Of codes that look the same (0, 32 and 255 are all blank), the printable one is read.
  auto code_of = [&](const glyph& cell, bool loose) {
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass)
      for (int code = 0; code < 256; ++code) {
        bool printable = code >= 32 && code < 127;
        if ((pass == 0) != printable) continue;
        if (loose ? glyph_under_cursor(cell, glyphs[code]) : cell == glyphs[code]) {
          found = code;
          break;
        }
      }
    return found;
  };
  int cur_col = 0, cur_row = 0;
  for (int row = 0; row < rows; ++row) {
    std::string text;
    for (int col = 0; col < cols; ++col) {
      glyph cell = cell_at(im, col, row);
      int code = code_of(cell, false);
      if (code < 0 && !cur_col) {
        code = code_of(cell, true);
        if (code >= 0) {
          cur_col = col + 1;
          cur_row = row + 1;
        }
      }
      text += shown(code);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }
  if (cur_col) std::printf("cursor %d %d\n", cur_col, cur_row);
  else std::printf("cursor none\n");
  return 0;
}
