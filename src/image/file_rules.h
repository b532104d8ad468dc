// What a FILE name stands for, and how bytes go into it or come out of it: the one place that
// opens, saves and loads a file, for tms370's image and for the tools beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/fault.h"

// How a save reaches its FILE.
enum class save_way {
  replace,   // a regular file (or none yet): a temporary file beside it, synced, renamed over it
  in_place,  // a regular file that cannot be replaced (its folder refuses, other hard links):
             // the new length reserved first, then the bytes, then synced
  stream,    // a device, a FIFO or pipe, or a descriptor of the program's own: written into
};

// A save's FILE, found out before the first frame. A stream is opened then, so that a FIFO
// without a reader is refused at once; a regular file is opened only when the bytes are there.
struct save_target {
  std::string name;  // as given, for messages
  std::string path;  // the regular file it stands for, links followed
  save_way way = save_way::replace;
  intptr_t handle = -1;  // the stream's descriptor (Windows: HANDLE)
  bool own = false;      // the handle is the program's own (standard output...): never closed

  save_target() = default;
  save_target(const save_target&) = delete;
  save_target& operator=(const save_target&) = delete;
  ~save_target();
};

// Devices that are never a FILE: the line, once it is open. The program's own terminal never is.
void keep_out_of_files(const std::string& device);

// Before the first frame: where `name`'s bytes would go, or why they cannot.
fault plan_save(const std::string& name, save_target& t);

struct save_hooks {
  // Asked while a stream takes no bytes; true gives the save up. Unset: it waits.
  std::function<bool()> cancelled;
  // Called once the temporary file exists (a test stands between creating it and renaming it).
  std::function<void()> temp_made;
};

struct file_result {
  fault why;
  bool opened = false;  // false: the file could not even be opened or created
};

// The bytes into the planned FILE, by its way.
file_result save_file(save_target& t, const uint8_t* data, size_t size, const save_hooks& hooks = {});

// Up to `most` bytes of `name` into `out`; `length` is the file's true length (a stream's: what
// it gave, reading on to at most `count_to` bytes). `streams`: a device or FIFO is read as a
// stream (tms370-cli); otherwise it is refused at once (tms370 cannot wait for a writer). A
// directory opens but cannot be read (opened, with the reason).
file_result load_file(const std::string& name, size_t most, bool streams, std::vector<uint8_t>& out,
                      uint64_t& length, uint64_t count_to = 0);

// A FILE opened for appending (a log): a regular file is created or added to; a device or FIFO
// is written into; anything else is refused. The descriptor is the caller's to close.
fault open_append(const std::string& name, int& fd);
