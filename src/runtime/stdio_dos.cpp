// The DOS build's standard output and error: DOS handles 1 and 2, unbuffered, and the printf
// family with the conversions the program uses (d i u x X c s p %, widths, zero padding, the
// length modifiers).
// The C library's own header is not included: its declarations differ in their exception
// specifications and overloads from these definitions, which only have to match by name. A
// FILE here is the DOS handle it writes to.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/dos.h"

namespace {
struct dos_file {
  int handle;
};
dos_file out_file{1}, err_file{2};

size_t length_of(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

const char* find_lf(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '\n') return s + i;
  return nullptr;
}

// Writes `n` bytes to a DOS handle; false when DOS refused or took fewer.
bool write_raw(int h, const char* s, size_t n) {
  while (n > 0) {
    dos_regs r;
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(h);
    r.cx = static_cast<uint16_t>(n > 0x4000 ? 0x4000 : n);
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(s));
    dos_call(r);
    if (r.carry || r.ax == 0) return false;
    s += r.ax;
    n -= r.ax;
  }
  return true;
}

// Standard output and error are text, as DOS's C libraries keep them: each line end goes out
// as CR LF, so that the next row starts at column 1.
bool write_handle(int h, const char* s, size_t n) {
  while (n > 0) {
    const char* lf = find_lf(s, n);
    size_t run = lf ? static_cast<size_t>(lf - s) : n;
    if (run && !write_raw(h, s, run)) return false;
    if (!lf) return true;
    if (!write_raw(h, "\r\n", 2)) return false;
    s += run + 1;
    n -= run + 1;
  }
  return true;
}

// The output of one conversion run: into a buffer (snprintf) or straight to a handle.
struct sink {
  char* buf;
  size_t room;
  int handle;
  size_t count = 0;
  bool failed = false;
  void put(const char* s, size_t n) {
    if (handle >= 0) {
      if (!write_handle(handle, s, n)) failed = true;
    } else {
      for (size_t i = 0; i < n; ++i)
        if (count + i + 1 < room) buf[count + i] = s[i];
    }
    count += n;
  }
  void pad(char c, int n) {
    for (; n > 0; --n) put(&c, 1);
  }
};

void format(sink& out, const char* f, va_list ap) {
  while (*f) {
    if (*f != '%') {
      const char* run = f;
      while (*f && *f != '%') ++f;
      out.put(run, static_cast<size_t>(f - run));
      continue;
    }
    ++f;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else break;
    }
    int width = 0, precision = -1;
    if (*f == '*') {
      width = va_arg(ap, int);
      ++f;
    }
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == '.') {
      ++f;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(ap, int);
        ++f;
      }
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    int longs = 0;
    while (*f == 'l' || *f == 'h' || *f == 'z' || *f == 'j' || *f == 't') {
      if (*f == 'l' || *f == 'j') ++longs;
      ++f;
    }
    char c = *f ? *f++ : 0;
    char digits[24];
    const char* text = digits;
    size_t len = 0;
    bool negative = false;
    switch (c) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        uint64_t v;
        if (c == 'p') {
          v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
        } else if (c == 'd' || c == 'i') {
          int64_t s = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
          negative = s < 0;
          v = negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
        } else {
          v = longs >= 2 ? va_arg(ap, unsigned long long) : longs == 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
        }
        unsigned base = (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
        const char* set = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char* end = digits + sizeof digits;
        char* p = end;
        do {
          *--p = set[v % base];
          v /= base;
        } while (v);
        text = p;
        len = static_cast<size_t>(end - p);
        break;
      }
      case 'c':
        digits[0] = static_cast<char>(va_arg(ap, int));
        len = 1;
        break;
      case 's':
        text = va_arg(ap, const char*);
        if (!text) text = "(null)";
        len = length_of(text);
        if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
        break;
      case '%':
        digits[0] = '%';
        len = 1;
        break;
      default: continue;
    }
    int fill = width - static_cast<int>(len) - (negative ? 1 : 0);
    if (!left && !zero) out.pad(' ', fill);
    if (negative) out.put("-", 1);
    if (!left && zero) out.pad('0', fill);
    out.put(text, len);
    if (left) out.pad(' ', fill);
  }
}
}  // namespace

extern "C" {
dos_file* stdout = &out_file;
[[noreturn]] void _Exit(int status) noexcept;
dos_file* stderr = &err_file;

int vsnprintf(char* buf, size_t size, const char* f, va_list ap) noexcept {
  sink out{buf, size, -1};
  format(out, f, ap);
  if (size) buf[out.count < size ? out.count : size - 1] = 0;
  return static_cast<int>(out.count);
}

int snprintf(char* buf, size_t size, const char* f, ...) noexcept {
  va_list ap;
  va_start(ap, f);
  int n = vsnprintf(buf, size, f, ap);
  va_end(ap);
  return n;
}

int vfprintf(dos_file* to, const char* f, va_list ap) noexcept {
  sink out{nullptr, 0, to->handle};
  format(out, f, ap);
  return out.failed ? -1 : static_cast<int>(out.count);
}

int fprintf(dos_file* to, const char* f, ...) noexcept {
  va_list ap;
  va_start(ap, f);
  int n = vfprintf(to, f, ap);
  va_end(ap);
  return n;
}

int printf(const char* f, ...) noexcept {
  va_list ap;
  va_start(ap, f);
  int n = vfprintf(stdout, f, ap);
  va_end(ap);
  return n;
}

int fputs(const char* s, dos_file* to) noexcept { return write_handle(to->handle, s, length_of(s)) ? 1 : -1; }

int fputc(int c, dos_file* to) noexcept {
  char b = static_cast<char>(c);
  return write_handle(to->handle, &b, 1) ? static_cast<unsigned char>(b) : -1;
}

size_t fwrite(const void* p, size_t size, size_t n, dos_file* to) noexcept {
  return write_handle(to->handle, static_cast<const char*>(p), size * n) ? n : 0;
}

int fflush(dos_file*) noexcept { return 0; }
}

void dos_fatal(const char* text) {
  write_handle(2, text, length_of(text));
  _Exit(3);
}
