// replace_file on Windows: a new file beside the old one, flushed, then moved over it in one
// step with MoveFileEx.
#include <windows.h>

#include <string>

#include "common/win32_error.h"
#include "image/replace_file.h"

// Gates a replacement on the read-only attribute, then fills a sibling file under a new name, so
// only the final move touches the target. Once that sibling exists, each failure goes through one
// lambda that removes it. A name whose attributes cannot be read passes the gate, which lets a new
// file be made.
fault can_replace(const char* name) {
  DWORD attrs = GetFileAttributesA(name);
  // A read-only file refuses an open for writing; the move below would not ask.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return win32_fault(name, ERROR_ACCESS_DENIED);
  return {};
}

replace_result replace_file(const char* name, const uint8_t* data, size_t size) {
  replace_result r;
  if (fault f = can_replace(name)) {
    r.why = f;
    return r;
  }
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  // For a.bin and process 1234 the first try is a.bin.1234-0.tmp; a taken name moves on to -1, any
  // other error ends the search.
  for (unsigned i = 0; i < 100 && h == INVALID_HANDLE_VALUE; ++i) {
    tmp = std::string(name) + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i) + ".tmp";
    h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    err = GetLastError();
    if (h == INVALID_HANDLE_VALUE && err != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    r.why = win32_fault(name, err);
    return r;
  }
  r.created = true;
  // Closes before deleting, since the handle shares no access and would block the delete.
  auto fail = [&](DWORD code) {
    r.why = win32_fault(name, code);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileA(tmp.c_str());
    return r;
  };
  size_t done = 0;
  while (done < size) {
    DWORD w = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(size - done), &w, nullptr)) return fail(GetLastError());
    if (w == 0) return fail(ERROR_WRITE_FAULT);
    done += w;
  }
  if (!FlushFileBuffers(h)) return fail(GetLastError());
  BOOL closed = CloseHandle(h);
  // Cleared before the test, so that fail does not close the handle twice.
  h = INVALID_HANDLE_VALUE;
  if (!closed) return fail(GetLastError());
  if (!MoveFileExA(tmp.c_str(), name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail(GetLastError());
  return r;
}
