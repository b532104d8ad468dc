// The FILE rules on Windows for files that are only added: the folder made where missing (in
// the user's own profile, closed to others by its inherited ACL), each file created with
// CREATE_NEW, so that nothing is ever replaced.
#include <windows.h>

#include <string>
#include <vector>

#include "common/error_win32.h"
#include "files/file_rules.h"

namespace {
constexpr int most_suffix = 999;
}  // namespace

new_files_folder::~new_files_folder() = default;

fault open_new_files_folder(const std::string& path, new_files_folder& out, bool make) {
  out.path = path;
  if (path.empty()) return not_opened(win32_fault("''", ERROR_PATH_NOT_FOUND));
  if (!make) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return not_opened(win32_fault(path, GetLastError()));
  }
  for (size_t at = 0; at <= path.size();) {
    size_t sep = path.find_first_of("\\/", at);
    if (sep == std::string::npos) sep = path.size();
    std::string part = path.substr(0, sep);
    // "C:" and "\\server\share" are no folders to make.
    bool root = part.empty() || (part.size() == 2 && part[1] == ':') || part.rfind("\\\\", 0) == 0;
    if (!root && make && !CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return not_opened(win32_fault(path, GetLastError()));
    at = sep + 1;
  }
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return not_opened(win32_fault(path, GetLastError()));
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return not_opened(refused_because(path, "not a folder of its own (a file, or a link to elsewhere)"));
  return {};
}

std::vector<std::string> own_files_in(const new_files_folder& f, std::vector<std::string>& left_out) {
  std::vector<std::string> own;
  left_out.clear();
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((f.path + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return own;
  do {
    std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    bool plain = !(d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    (plain ? own : left_out).push_back(name);
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return own;
}

fault add_new_file(const new_files_folder& f, const std::string& stem, const std::string& ext, const uint8_t* data,
                   size_t size, std::string& made) {
  for (int n = 1; n <= most_suffix; ++n) {
    made = f.path;
    if (made.back() != '\\' && made.back() != '/') made += '\\';
    made += stem;
    if (n > 1) made.append(1, '-').append(std::to_string(n));
    made += ext;
    HANDLE h = CreateFileA(made.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return win32_fault(made, GetLastError());
    DWORD err = 0;
    for (size_t done = 0; done < size && !err;) {
      DWORD w = 0;
      if (!WriteFile(h, data + done, static_cast<DWORD>(size - done), &w, nullptr) || w == 0) err = GetLastError();
      done += w;
    }
    if (!err && !FlushFileBuffers(h)) err = GetLastError();
    if (err) {
      // What was begun is removed through its own handle.
      FILE_DISPOSITION_INFO gone{TRUE};
      SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
    if (err) return win32_fault(made, err);
    return {};
  }
  return refused_because(f.path, "every name for this second is taken");
}
