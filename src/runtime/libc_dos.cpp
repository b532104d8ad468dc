// The DOS build's share of the C library: the memory and string functions the compiler and the
// C++ headers call, the character classes, errno and its words, the environment.
// The C library's own headers are not included (but for errno's values): their C++
// declarations overload some of these (memchr, strchr) and give others exception
// specifications, and these definitions only have to match by name.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/dos.h"

extern "C" void* malloc(size_t n) noexcept;

namespace {
int the_errno = 0;
}  // namespace

extern "C" {
int* __errno_location() noexcept { return &the_errno; }

// The string instructions, so that the compiler cannot turn these loops back into calls of
// themselves; ES is the program's segment, as DS.
void* memcpy(void* __restrict to, const void* __restrict from, size_t n) noexcept {
  void* t = to;
  asm volatile("rep movsb" : "+D"(t), "+S"(from), "+c"(n) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) noexcept {
  if (to <= from || static_cast<const char*>(from) + n <= static_cast<char*>(to)) return memcpy(to, from, n);
  void* t = static_cast<char*>(to) + n - 1;
  const void* f = static_cast<const char*>(from) + n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(n) : : "memory");
  return to;
}

void* memset(void* to, int c, size_t n) noexcept {
  void* t = to;
  asm volatile("rep stosb" : "+D"(t), "+c"(n) : "a"(c) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t n) noexcept {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n--; ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

void* memchr(const void* s, int c, size_t n) noexcept {
  auto* p = static_cast<const unsigned char*>(s);
  for (; n--; ++p)
    if (*p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
  return nullptr;
}

size_t strlen(const char* s) noexcept {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) noexcept {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n) noexcept {
  for (; n && *a && *a == *b; --n, ++a, ++b) {
  }
  return n ? static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b) : 0;
}

size_t strcspn(const char* s, const char* reject) noexcept {
  size_t n = 0;
  for (; s[n]; ++n)
    for (const char* r = reject; *r; ++r)
      if (s[n] == *r) return n;
  return n;
}

char* strchr(const char* s, int c) noexcept {
  for (;; ++s) {
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
    if (!*s) return nullptr;
  }
}

int isdigit(int c) noexcept { return c >= '0' && c <= '9'; }
int isalpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int isalnum(int c) noexcept { return isalpha(c) || isdigit(c); }
int isspace(int c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
int isxdigit(int c) noexcept { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int isprint(int c) noexcept { return c >= 0x20 && c < 0x7F; }
int tolower(int c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
int toupper(int c) noexcept { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The words of the errno values the DOS build can give, as glibc has them, so that a message
// reads the same on every build.
char* strerror(int e) noexcept {
  switch (e) {
    case ENOENT: return const_cast<char*>("No such file or directory");
    case EIO: return const_cast<char*>("Input/output error");
    case EBADF: return const_cast<char*>("Bad file descriptor");
    case ENOMEM: return const_cast<char*>("Cannot allocate memory");
    case EACCES: return const_cast<char*>("Permission denied");
    case EEXIST: return const_cast<char*>("File exists");
    case ENODEV: return const_cast<char*>("No such device");
    case ENOTDIR: return const_cast<char*>("Not a directory");
    case EISDIR: return const_cast<char*>("Is a directory");
    case EINVAL: return const_cast<char*>("Invalid argument");
    case EMFILE: return const_cast<char*>("Too many open files");
    case ENOSPC: return const_cast<char*>("No space left on device");
    case EROFS: return const_cast<char*>("Read-only file system");
    case ENAMETOOLONG: return const_cast<char*>("File name too long");
    case ENOSYS: return const_cast<char*>("Function not implemented");
    case EBUSY: return const_cast<char*>("Device or resource busy");
    case EXDEV: return const_cast<char*>("Invalid cross-device link");
    case ENXIO: return const_cast<char*>("No such device or address");
    default: return const_cast<char*>("Unknown error");
  }
}

// A variable's value, copied out of DOS's environment block (outside the program's segment) into
// the heap the first time it is asked for; the copy stays, as getenv's result must.
char* getenv(const char* name) noexcept {
  constexpr int most = 8;
  static struct {
    const char* name;
    char* value;
  } kept[most];
  static int count = 0;
  for (int i = 0; i < count; ++i)
    if (strcmp(kept[i].name, name) == 0) return kept[i].value;
  uint16_t env = far_word(own_segment(), psp_env);
  size_t len = strlen(name);
  char* found = nullptr;
  // Each variable is NAME=VALUE and a zero; an empty one ends the block (at most 32 KiB).
  for (uint16_t at = 0; at < 0x8000 && far_byte(env, at) != 0;) {
    size_t k = 0;
    while (k < len && far_byte(env, static_cast<uint16_t>(at + k)) == static_cast<unsigned char>(name[k])) ++k;
    uint16_t end = at;
    while (end < 0x8000 && far_byte(env, end) != 0) ++end;
    if (k == len && far_byte(env, static_cast<uint16_t>(at + k)) == '=') {
      size_t n = end - (at + k + 1);
      found = static_cast<char*>(malloc(n + 1));
      if (!found) return nullptr;
      for (size_t i = 0; i < n; ++i) found[i] = static_cast<char>(far_byte(env, static_cast<uint16_t>(at + k + 1 + i)));
      found[n] = 0;
      break;
    }
    at = static_cast<uint16_t>(end + 1);
  }
  if (count < most) {
    char* kept_name = static_cast<char*>(malloc(len + 1));
    if (kept_name) {
      memcpy(kept_name, name, len + 1);
      kept[count++] = {kept_name, found};
    }
  }
  return found;
}
}

int errno_of_dos(uint16_t code) {
  switch (code) {
    case 0x02:
    case 0x03:
    case 0x12: return ENOENT;
    case 0x04: return EMFILE;
    case 0x05: return EACCES;
    case 0x06: return EBADF;
    case 0x07:
    case 0x08: return ENOMEM;
    case 0x0F: return ENODEV;
    case 0x10: return EBUSY;
    case 0x11: return EXDEV;
    case 0x13: return EROFS;
    case 0x50: return EEXIST;
    case 0x27: return ENOSPC;
    default: return EIO;
  }
}
