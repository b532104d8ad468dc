// What the pass tests share: the frames a pass sends, the screens it draws, and a fixture with
// the whole system on the simulated target in a temporary current folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/passes.h"
#include "support/bytes.h"
#include "support/screens.h"
#include "support/sim_rig.h"
#include "support/temp_dir.h"

inline std::vector<uint8_t> read_frames(uint32_t first, uint32_t last) {
  std::vector<uint8_t> v;
  for (uint32_t a = first; a <= last; ++a) v.insert(v.end(), {uint8_t(a >> 8), uint8_t(a & 0xFF), 0xFF, 0x0F});
  return v;
}

inline std::vector<uint8_t> write_frames(uint32_t first, uint32_t last, const std::vector<unsigned char>& img) {
  std::vector<uint8_t> v;
  for (uint32_t a = first; a <= last; ++a) {
    size_t k = a - 0x1E00;
    v.insert(v.end(), {uint8_t(a >> 8), uint8_t(a & 0xFF), k < img.size() ? img[k] : uint8_t(0), 0xF0});
  }
  return v;
}

inline std::vector<unsigned char> memory(const loader& l, uint32_t first, uint32_t last) {
  return {l.mem.begin() + first, l.mem.begin() + last + 1};
}


struct passes : ::testing::Test {
  temp_dir dir;
  sim_rig rig;
  fake_console& con = rig.con;
  std::string image = dir.file("tms370.bin");

  void expect_rows(const std::vector<std::string>& rows) {
    for (int r = 1; r <= 25; ++r) {
      std::string want = r <= int(rows.size()) ? rows[size_t(r - 1)] : "";
      EXPECT_EQ(con.row(r), want) << "row " << r;
    }
  }
};

