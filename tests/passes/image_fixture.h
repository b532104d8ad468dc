// What the image file tests share: folder listings, a fixture with a fake
// console in a temporary current folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "passes/image.h"
#include "support/bytes.h"
#include "support/fake_console.h"
#include "support/installed.h"
#include "support/temp_dir.h"

inline std::vector<std::string> folder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct image_test : ::testing::Test {
  temp_dir dir;
  fake_console con;
  console_installed here{&con};
};

