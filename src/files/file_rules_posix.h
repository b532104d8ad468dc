// What the POSIX files of the FILE rules share: the walk of a name to the folder that holds it,
// the rules of shared folders, and the devices that are never a FILE.
#pragma once
#include <sys/stat.h>

#include <string>

#include "common/fault.h"
#include "files/file_rules.h"

// A name walked one component at a time from the current folder (or from /), each symbolic
// link followed by its text as the kernel follows it. In a shared folder a link is followed
// only as the kernel's protected_symlinks rule allows, whatever the sysctl says: the kernel
// would not be asked, since the walk reads the links itself. No absolute path is built, so a
// relative name deeper than PATH_MAX walks as well as a short one.
struct walked {
  int folder = -1;      // the folder the name ends in, opened; closed with the walk unless taken
  std::string leaf;     // the last component there; empty when the name is a folder itself
  std::string shown;    // that folder as the name's text reaches it ("" for the current one)
  bool exists = false;  // something that is no link stands at `leaf`
  bool dir_only = false;  // the name (or the link at its end) ended in '/'
  struct stat st {};      // what stands at `leaf`, not followed
  struct stat folder_st {};
  int descriptor = -1;  // the name, or a link on the way, names a descriptor of the program's own
  bool own_links_only = false;  // set before the walk: a link of anyone but the user or root is refused

  walked() = default;
  walked(const walked&) = delete;
  walked& operator=(const walked&) = delete;
  ~walked();
  int take_folder();
  // The folder is sticky and others may write in it: the kernel's test of a shared folder.
  bool shared() const;
  // `s` belongs to neither the user running the program nor the folder's owner.
  bool of_another(const struct stat& s) const;
};

fault walk(const std::string& name, walked& w);

fault refused(const std::string& name, int err, std::string hint = {});
// N for the names of the program's own descriptors (/dev/stdout, /dev/fd/N...); -1 otherwise.
int descriptor_named(const std::string& p);
// The program's terminal, or the line: never a FILE.
fault not_a_file(const std::string& name, int fd, const struct stat& st);
// A directory or a socket: never a FILE.
fault kind_refused(const std::string& name, const struct stat& st);
// In a shared folder: may bytes go into what stands at the walk's end (or replace it, for a
// regular file with one link of another user)? A fault when not.
fault shared_folder_rule(const std::string& name, const walked& w);
bool same_file(const struct stat& a, const struct stat& b);
// All `size` bytes at offset `at`; false with `err` (errno, or EIO for a write that took none).
bool write_all_at(int fd, const uint8_t* data, size_t size, off_t at, int& err);
// What the plan saw at a name has changed since (a link swapped in, a file replaced).
fault changed_since_looked(const std::string& name);
