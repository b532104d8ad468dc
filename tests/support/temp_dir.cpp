// Temporary folders and whole-file helpers for the tests.
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

// Gives a test an empty current folder under the system's temporary one and goes back to the old
// folder at the end. The helpers after it read and write whole files as plain bytes and throw when
// one cannot be opened.
temp_dir::temp_dir() {
  old_ = fs::current_path().string();
  std::random_device rd;
  for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
    fs::path p = fs::temp_directory_path() / ("tms370-test-" + std::to_string(rd()));
    // False means that the name is taken already, so another random number is tried.
    if (fs::create_directory(p)) path_ = p.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
  fs::current_path(path_);
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // Errors go into ec, since a destructor must not throw.
  fs::current_path(old_, ec);
  fs::remove_all(path_, ec);
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link that points to nothing still counts as there.
  return fs::exists(fs::symlink_status(path, ec));
}
