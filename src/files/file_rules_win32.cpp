// The FILE rules on Windows. What a name opens as decides the way: a disk file is replaced in
// one step (ReplaceFile keeps its attributes), or written in place where it has other hard
// links or its folder refuses the new file; NUL and a named pipe are written into; the
// console (CON, CONOUT$) and the line are refused. The file the plan opened stays open; its
// file ID is compared with what the name opens as just before ReplaceFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ways_out/last_words.h"
#include "common/error_win32.h"
#include "files/file_rules.h"

namespace {
constexpr int most_kept_out = 4;
std::string kept_out[most_kept_out];
int kept_out_count = 0;

char temp_path[MAX_PATH + 64];
volatile LONG temp_exists = 0;

void remove_temp() {
  if (InterlockedExchange(&temp_exists, 0)) DeleteFileA(temp_path);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// CON and the line, in the spellings Windows accepts for them.
fault not_a_file(const std::string& name, HANDLE h) {
  DWORD mode = 0;
  if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode))
    return wrong_kind_fault(name, "the console this program runs in, not a file");
  std::string u = upper(name);
  if (u.rfind("\\\\.\\", 0) == 0) u = u.substr(4);
  for (int i = 0; i < kept_out_count; ++i) {
    std::string k = upper(kept_out[i]);
    if (k.rfind("\\\\.\\", 0) == 0) k = k.substr(4);
    if (u == k) return wrong_kind_fault(name, "the line to the target, not a file");
  }
  return {};
}

std::string folder_of(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

bool write_all(HANDLE h, const uint8_t* data, size_t size, DWORD& err) {
  size_t done = 0;
  while (done < size) {
    DWORD w = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20));
    if (!WriteFile(h, data + done, chunk, &w, nullptr)) {
      err = GetLastError();
      return false;
    }
    if (w == 0) {
      err = ERROR_WRITE_FAULT;
      return false;
    }
    done += w;
  }
  return true;
}

// The volume and file index of what `h` is.
bool file_id(HANDLE h, uint64_t& volume, uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Does the name still stand for the file the plan found (or for nothing, where it found none)?
// Opened for no access and not through a reparse point, so a link put there is itself compared.
bool still_planned(const planned_file& t) {
  HANDLE h = CreateFileA(t.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return t.file == -1 && (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND);
  }
  uint64_t volume = 0, index = 0;
  bool same = file_id(h, volume, index) && t.file != -1 && volume == t.dev && index == t.ino;
  CloseHandle(h);
  return same;
}

void drop_kept_file(planned_file& t) {
  if (t.file != -1) CloseHandle(reinterpret_cast<HANDLE>(t.file));
  t.file = -1;
}

// Through the file the plan opened (or, after a replace that gave it up, the name opened again
// and found to be the planned file).
fault write_in_place(planned_file& t, const uint8_t* data, size_t size) {
  if (t.file == -1) {
    HANDLE h = CreateFileA(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return not_opened(win32_fault(t.name, GetLastError()));
    uint64_t volume = 0, index = 0;
    if (!file_id(h, volume, index) || volume != t.dev || index != t.ino) {
      CloseHandle(h);
      return refused_because(t.name, "changed while the transfer ran; nothing was written");
    }
    t.file = reinterpret_cast<intptr_t>(h);
  }
  HANDLE h = reinterpret_cast<HANDLE>(t.file);
  DWORD err = 0;
  LARGE_INTEGER old{}, want{};
  GetFileSizeEx(h, &old);
  want.QuadPart = static_cast<LONGLONG>(size);
  // The new length first, so that a full disk fails before an old byte is overwritten.
  if (old.QuadPart < want.QuadPart &&
      (!SetFilePointerEx(h, want, nullptr, FILE_BEGIN) || !SetEndOfFile(h)))
    err = GetLastError();
  LARGE_INTEGER zero{};
  if (!err && !SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) err = GetLastError();
  if (!err) write_all(h, data, size, err);
  if (!err && old.QuadPart > want.QuadPart && !SetEndOfFile(h)) err = GetLastError();
  if (!err && !FlushFileBuffers(h)) err = GetLastError();
  if (err) return win32_fault(t.name, err);
  if (!still_planned(t))
    return refused_because(t.name, "changed while the transfer ran; the bytes went into the file it named before");
  return {};
}
}  // namespace

planned_file::~planned_file() {
  if (handle != -1 && !own) CloseHandle(reinterpret_cast<HANDLE>(handle));
  if (file != -1) CloseHandle(reinterpret_cast<HANDLE>(file));
}

void keep_out_of_files(const std::string& device) {
  if (kept_out_count < most_kept_out) kept_out[kept_out_count++] = device;
}

fault plan_save(const std::string& name, planned_file& t) {
  t.name = name;
  if (name.empty()) return win32_fault("''", ERROR_FILE_NOT_FOUND);
  // A read-only file refuses an open for writing (and Wine, run as root, does not say so).
  DWORD ro = GetFileAttributesA(name.c_str());
  if (ro != INVALID_FILE_ATTRIBUTES && (ro & FILE_ATTRIBUTE_READONLY) && !(ro & FILE_ATTRIBUTE_DIRECTORY))
    return win32_fault(name, ERROR_ACCESS_DENIED);
  HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    DWORD attrs = GetFileAttributesA(name.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      fault f = win32_fault(name, ERROR_DIRECTORY);
      f.err = EISDIR;
      return f;
    }
    if (e != ERROR_FILE_NOT_FOUND) return win32_fault(name, e);
    // Nothing there yet: its folder must take a new file.
    std::string folder = folder_of(name);
    DWORD fa = GetFileAttributesA(folder.c_str());
    if (fa == INVALID_FILE_ATTRIBUTES) return win32_fault(name, GetLastError());
    if (!(fa & FILE_ATTRIBUTE_DIRECTORY)) return win32_fault(name, ERROR_PATH_NOT_FOUND);
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return win32_fault(name, n ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
    t.path = full;
    t.way = save_way::replace;
    return {};
  }
  if (fault f = not_a_file(name, h)) {
    CloseHandle(h);
    return f;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {  // NUL, a named pipe
    t.way = save_way::stream;
    t.handle = reinterpret_cast<intptr_t>(h);
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) {
    CloseHandle(h);
    return win32_fault(name, n ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
  }
  t.path = full;
  t.way = info.nNumberOfLinks > 1 ? save_way::in_place : save_way::replace;
  // Kept: the in-place save writes through it, and its ID is what the name must still be.
  t.file = reinterpret_cast<intptr_t>(h);
  t.dev = info.dwVolumeSerialNumber;
  t.ino = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return {};
}

fault save_file(planned_file& t, const uint8_t* data, size_t size, const save_hooks& hooks) {
  if (t.way == save_way::stream) {
    DWORD err = 0;
    if (!write_all(reinterpret_cast<HANDLE>(t.handle), data, size, err)) return win32_fault(t.name, err);
    return {};
  }
  if (t.way == save_way::in_place) return write_in_place(t, data, size);
  bool exists = t.file != -1;
  // A temporary file beside it, its name short whatever the FILE's.
  std::string folder = folder_of(t.path);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (unsigned i = 0; i < 100 && h == INVALID_HANDLE_VALUE; ++i) {
    std::string tmp = folder + ".tms370-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
    if (tmp.size() >= sizeof temp_path) {
      err = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    err = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
      lstrcpynA(temp_path, tmp.c_str(), sizeof temp_path);
      InterlockedExchange(&temp_exists, 1);
      add_last_word(last_word_slot::temp_file, remove_temp);
    } else if (err != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    if (exists && err == ERROR_ACCESS_DENIED) return write_in_place(t, data, size);
    return not_opened(win32_fault(t.name, err));
  }
  if (hooks.temp_made) hooks.temp_made();
  err = 0;
  write_all(h, data, size, err);
  if (!err && !FlushFileBuffers(h)) err = GetLastError();
  if (!CloseHandle(h) && !err) err = GetLastError();
  if (!err && !still_planned(t)) {
    // The bytes stay in the temporary file: nothing put at the name since is replaced.
    InterlockedExchange(&temp_exists, 0);
    drop_last_word(last_word_slot::temp_file, remove_temp);
    return refused_because(t.name, std::string("changed while the transfer ran; the bytes are kept in ") + temp_path);
  }
  bool in_place = false;
  DWORD attrs = GetFileAttributesA(t.path.c_str());
  if (!err) {
    // ReplaceFile keeps the old file's attributes and security; a new file is moved into place.
    // The kept handle goes first: ReplaceFile must be able to delete the old file.
    drop_kept_file(t);
    BOOL moved = exists ? ReplaceFileA(t.path.c_str(), temp_path, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                        : MoveFileExA(temp_path, t.path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) {
      err = GetLastError();
      in_place = exists && err == ERROR_ACCESS_DENIED;
    } else {
      InterlockedExchange(&temp_exists, 0);
      // Wine's ReplaceFile drops them; set again, they cost nothing where it kept them.
      const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if (exists && attrs != INVALID_FILE_ATTRIBUTES && (attrs & kept)) SetFileAttributesA(t.path.c_str(), attrs & kept);
      // The new file is the one a later save must find at the name.
      HANDLE now = CreateFileA(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (now != INVALID_HANDLE_VALUE && file_id(now, t.dev, t.ino)) t.file = reinterpret_cast<intptr_t>(now);
      else if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
    }
  }
  remove_temp();
  drop_last_word(last_word_slot::temp_file, remove_temp);
  if (in_place) return write_in_place(t, data, size);
  if (err) return win32_fault(t.name, err);
  return {};
}

fault load_file(const std::string& name, size_t most, bool streams, std::vector<uint8_t>& out, uint64_t& length,
                uint64_t count_to) {
  out.clear();
  return load_file(name, most, streams, [&out](const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
    return true;
  }, length, count_to);
}

fault load_file(const std::string& name, size_t most, bool streams, const load_sink& take, uint64_t& length,
                uint64_t count_to) {
  length = 0;
  if (name.empty()) return not_opened(win32_fault("''", ERROR_FILE_NOT_FOUND));
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return not_opened(win32_fault(name, GetLastError()));
  auto done = [&](fault f, bool opened) {
    CloseHandle(h);
    return opened ? f : not_opened(f);
  };
  if (fault f = not_a_file(name, h)) return done(f, false);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK && !streams)
    return done(wrong_kind_fault(name, "a device or pipe; tms370 reads its image from a file only"), false);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    fault f = win32_fault(name, ERROR_DIRECTORY);
    f.err = EISDIR;
    return done(f, false);
  }
  uint64_t limit = type == FILE_TYPE_DISK ? most : std::max<uint64_t>(count_to, most);
  std::vector<uint8_t> buf(8192);
  uint64_t kept = 0;
  while (length < limit) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(buf.size(), limit - length));
    if (!ReadFile(h, buf.data(), want, &got, nullptr)) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) break;
      return done(win32_fault(name, e), true);
    }
    if (got == 0) break;
    size_t keep = kept < most ? static_cast<size_t>(std::min<uint64_t>(got, most - kept)) : 0;
    length += got;
    kept += keep;
    if (keep && !take(buf.data(), keep)) break;
  }
  if (type == FILE_TYPE_DISK) {
    LARGE_INTEGER sz{};
    if (GetFileSizeEx(h, &sz)) length = static_cast<uint64_t>(sz.QuadPart);
  }
  return done({}, true);
}

fault load_planned(const planned_file& t, size_t most, std::vector<uint8_t>& out, uint64_t& length) {
  if (t.file == -1) {
    out.clear();
    length = 0;
    return not_opened(win32_fault(t.name, ERROR_FILE_NOT_FOUND));
  }
  return load_file(t.path, most, false, out, length);
}

bool names_open_file(const std::string& name, int fd) {
  HANDLE open_one = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (open_one == INVALID_HANDLE_VALUE || h == INVALID_HANDLE_VALUE) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return false;
  }
  uint64_t v1 = 0, i1 = 0, v2 = 0, i2 = 0;
  bool same = file_id(open_one, v1, i1) && file_id(h, v2, i2) && v1 == v2 && i1 == i2;
  CloseHandle(h);
  return same;
}

bool same_place(const std::string& a, const std::string& b) {
  char fa[MAX_PATH], fb[MAX_PATH];
  DWORD na = GetFullPathNameA(a.c_str(), sizeof fa, fa, nullptr), nb = GetFullPathNameA(b.c_str(), sizeof fb, fb, nullptr);
  return na && nb && na < sizeof fa && nb < sizeof fb && upper(fa) == upper(fb);
}

// A log appended to as on POSIX: a disk file is created or added to (FILE_APPEND_DATA: every
// write goes to the end, whoever else writes), NUL or a named pipe is written into; a folder or
// the console is refused. "/dev/stdout" is the program's own standard output, as tms370-cli's
// "-" names it.
fault look_append(const std::string& name) {
  DWORD a = GetFileAttributesA(name.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    fault f = win32_fault(name, ERROR_DIRECTORY);
    f.err = EISDIR;
    return f;
  }
  return {};
}

fault open_append(const std::string& name, int& fd_out) {
  if (name.empty()) return win32_fault("''", ERROR_FILE_NOT_FOUND);
  if (name == "/dev/stdout") {
    int d = _dup(1);
    if (d < 0) return refused_fault("standard output", EBADF);
    fd_out = d;
    return {};
  }
  DWORD attrs = GetFileAttributesA(name.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    fault f = win32_fault(name, ERROR_DIRECTORY);
    f.err = EISDIR;
    return f;
  }
  HANDLE h = CreateFileA(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32_fault(name, GetLastError());
  if (fault f = not_a_file(name, h)) {
    CloseHandle(h);
    return f;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return refused_fault(name, EMFILE);
  }
  fd_out = fd;
  return {};
}
