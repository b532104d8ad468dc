// What a FILE name stands for, and how bytes go into it or come out of it: the one place that
// opens, saves and loads a file, for tms370's image and for the tools beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/cells.h"
#include "common/fault.h"

// How a save reaches its FILE.
enum class save_way {
  replace,   // a regular file (or none yet): a temporary file beside it, synced, renamed over it
  in_place,  // a regular file that cannot be replaced (its folder refuses, other hard links):
             // the new length reserved first, then the bytes, then synced
  stream,    // a device, a FIFO or pipe, or a descriptor of the program's own: written into
};

// A save's FILE, decided on before the first frame: from then on the save works on what the
// plan opened, never on the name again.
struct planned_file {
  std::string name;  // as given, for messages
  std::string path;  // Windows: the regular file's full name
  save_way way = save_way::replace;
  intptr_t handle = -1;  // the stream's descriptor (Windows: HANDLE)
  bool own = false;      // the handle is the program's own (standard output...): never closed

  intptr_t folder = -1;  // POSIX: the folder that holds the file, kept from the plan on
  std::string leaf;      // the file's name in that folder (for a FILE given through links, their end)
  std::string shown;     // that folder as FILE's text reaches it ("" for the current one), for messages
  intptr_t file = -1;    // the regular file found at the plan, kept open (-1: nothing there yet)
  uint64_t dev = 0;      // and what it is (Windows: the volume and the file index)
  uint64_t ino = 0;
  bool may_write_into = true;  // false: another user's file in a shared folder; replaced, never written into
  bool made_private = false;   // a new file is made 0600, not 0666 less the umask (a backup)

  planned_file() = default;
  planned_file(const planned_file&) = delete;
  planned_file& operator=(const planned_file&) = delete;
  ~planned_file();
};

// Devices that are never a FILE: the line, once it is open. The program's own terminal never is.
void keep_out_of_files(const std::string& device);

// Before the first frame: where `name`'s bytes would go, or why they cannot.
fault plan_save(const std::string& name, planned_file& t);

struct save_hooks {
  // Asked while a stream takes no bytes; true gives the save up. Unset: it waits.
  std::function<bool()> cancelled;
  // Called once the temporary file exists (a test stands between creating it and renaming it).
  std::function<void()> temp_made;
};

// The bytes into the planned FILE, by its way; a fault of cause not_opened where the file could
// not even be opened or created. After a replace the new file is the one kept, so that the same
// target can be saved again. The bytes are plain ones on every build but DOS, where they are an
// image's cells in their own segment (common/cells.h).
fault save_file(planned_file& t, const cell* data, size_t size, const save_hooks& hooks = {});

// Up to `most` bytes of `name` into `out`; `length` is the file's true length (a stream's: what
// it gave, reading on to at most `count_to` bytes). `streams`: a device or FIFO is read as a
// stream (tms370-cli); otherwise it is refused at once (tms370 cannot wait for a writer). A
// fault of cause not_opened where nothing could be opened for reading (a directory among them);
// any other fault is a read that failed.
fault load_file(const std::string& name, size_t most, bool streams, std::vector<uint8_t>& out,
                      uint64_t& length, uint64_t count_to = 0);
// The same, each piece as it is read (a few KiB) handed to `take`, up to `most` bytes in all, so
// that a large FILE is never held whole. `take` returning false ends the read there, with no
// fault: what was wrong is the taker's to say.
using load_sink = std::function<bool(const uint8_t* data, size_t size)>;
fault load_file(const std::string& name, size_t most, bool streams, const load_sink& take, uint64_t& length,
                uint64_t count_to = 0);
// The same for the regular file that a plan found (a missing one: not opened, ENOENT), read
// from the kept folder and refused if the name no longer stands for it.
fault load_planned(const planned_file& t, size_t most, std::vector<uint8_t>& out, uint64_t& length);

// Whether `name` stands for the file or stream that `fd` is open on (the same device and inode,
// by whatever name: a trace FILE that is the image FILE, or standard output).
bool names_open_file(const std::string& name, int fd);
// Whether two names stand for the same place, looked at before either is opened: the same file,
// or the same name in the same folder where there is no file yet.
bool same_place(const std::string& a, const std::string& b);

// A folder walked by the FILE rules (in a shared folder no link of another user's is followed)
// and kept open for what is made in it by name (tms370-target's link); `fd` is the caller's to
// close.
fault open_folder(const std::string& folder, int& fd);

// What open_append would refuse that can be known without opening anything or making a file (a
// folder, a socket, another user's file in a shared folder, a folder that is not there): for a
// name settled before a line is opened, and opened only after.
fault look_append(const std::string& name);

// A FILE opened for appending (a log): a regular file is created or added to; a device or FIFO
// is written into; anything else is refused. The descriptor is the caller's to close.
fault open_append(const std::string& name, int& fd);

// A folder of files that are only ever added, never replaced (tms370-cli's backups): made where
// it is missing (each folder made 0700), walked by the FILE rules and kept open from then on. It
// must be the user's own and closed to others (an EEPROM may hold keys), or it is refused.
struct new_files_folder {
  std::string path;      // as given, for messages
  intptr_t folder = -1;  // POSIX: the folder, kept open
  new_files_folder() = default;
  new_files_folder(const new_files_folder&) = delete;
  new_files_folder& operator=(const new_files_folder&) = delete;
  ~new_files_folder();
};
// Every folder on the way is walked by the FILE rules, no link of another user's is followed
// anywhere on it (the folder would be theirs to choose), and a folder is made only in one that is
// the user's or root's and that others may not write in (or that is sticky). `make` false: a
// missing folder is not made but refused (ENOENT), for a look at what the folder holds.
fault open_new_files_folder(const std::string& path, new_files_folder& out, bool make = true);
// The plain files in such a folder that are the user's own and no link, by name; `left_out` gets
// the names of what else stands there (links, other users' files, anything not a plain file).
std::vector<std::string> own_files_in(const new_files_folder& f, std::vector<std::string>& left_out);
// `data` as a new file in that folder, named `stem` + `ext`, or `stem`-2 + `ext`, -3... where a
// name is taken: created only where nothing stands (nothing followed, nothing replaced), mode
// 0600, written whole and synced; `made` is its path. A file begun and not finished is removed.
fault add_new_file(const new_files_folder& f, const std::string& stem, const std::string& ext, const uint8_t* data,
                   size_t size, std::string& made);
