// FormatMessage for GetLastError codes.
#include "common/error_win32.h"

#include <windows.h>

#include <cerrno>

// Builds a refused fault from a Windows error code: the switch picks the errno, and the system's
// trimmed message becomes the reason, which message() prefers to strerror's text.
fault win32_fault(std::string name, unsigned long code, std::string hint) {
  int err = EIO;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: err = ENOENT; break;
    case ERROR_ACCESS_DENIED: err = EACCES; break;
    case ERROR_SHARING_VIOLATION: err = EBUSY; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: err = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: err = ENOMEM; break;
    default: break;
  }
  fault f = refused_fault(std::move(name), err, std::move(hint));
  char buf[512];
  // No arguments are passed, so inserts such as %1 must stay unexpanded.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == '.' || buf[n - 1] == ' ')) --n;
  // When no text was found n is 0, and the number stands in for it.
  f.reason = n > 0 ? std::string(buf, n) : "Windows error " + std::to_string(code);
  return f;
}
