// Small shell scripts of a test's own in its folder, run by the programs under test: the "hex
// editor" hiew.exe above all.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

// `body` as an executable /bin/sh script named `name` in `dir`.
inline void put_script(const temp_dir& dir, const std::string& name, const std::string& body) {
  std::string s = "#!/bin/sh\n" + body;
  write_file(dir.file(name), std::vector<unsigned char>(s.begin(), s.end()));
  ASSERT_EQ(chmod(dir.file(name).c_str(), 0755), 0);
}
