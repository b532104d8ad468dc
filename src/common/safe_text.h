// Text built into a caller's buffer with no allocation and no locale: what a signal handler may
// call (the trace's last row, a signal's name). Each keeps room for the closing NUL and returns
// the length written so far.
#pragma once
#include <cstddef>

inline size_t put_text(char* buf, size_t size, size_t n, const char* s) {
  while (*s && n + 1 < size) buf[n++] = *s++;
  if (size) buf[n < size ? n : size - 1] = 0;
  return n;
}

// `v` in decimal, at least `width` digits (zeros in front).
inline size_t put_decimal(char* buf, size_t size, size_t n, unsigned long v, int width = 0) {
  char d[24];
  int k = 0;
  do {
    d[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && k < 24);
  while (k < width && k < 24) d[k++] = '0';
  while (k > 0 && n + 1 < size) buf[n++] = d[--k];
  if (size) buf[n < size ? n : size - 1] = 0;
  return n;
}
