// Byte patterns for images and target memories: every value occurs, and two seeds differ
// everywhere.
#pragma once
#include <cstddef>
#include <vector>

inline std::vector<unsigned char> pattern(size_t n, unsigned seed = 0) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 13 + seed) & 0xFF);
  return v;
}
