// tms370-cli against tms370-target on a pseudo-terminal of the test's own: the target's memory
// file, its log of the bytes it received, and a shell that runs the cli as a user would.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/target_proc.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

inline const std::string cli = TMS370_CLI_BIN;

inline std::vector<unsigned char> slice(const std::vector<unsigned char>& m, size_t first, size_t last) {
  return {m.begin() + static_cast<long>(first), m.begin() + static_cast<long>(last) + 1};
}

struct cli_rig : ::testing::Test {
  temp_dir dir;
  std::string line = dir.file("line");
  std::string mem = dir.file("mem.bin");
  std::string log = dir.file("frames.log");
  std::string state = dir.file("state");  // XDG_STATE_HOME: the backups' home
  std::vector<unsigned char> memory = pattern(65536, 3);
  void SetUp() override { write_file(mem, memory); }
  // Runs tms370-cli with `args` through the shell; its status, standard error in `err`.
  int run(const std::string& args) { return run_bare("--line " + sh_quote(line) + " " + args); }
  // The same without a --line of the rig's.
  int run_bare(const std::string& args) { return run_shell(cli + " " + args); }
  // A shell's command line of the test's own, tms370-cli in it.
  int run_shell(const std::string& command) {
    signal(SIGXFSZ, SIG_DFL);  // as a shell starts it, whatever this process was given
    // Backups go into the test's own folder, never the home of whoever runs the tests.
    std::string cmd = "exec 2> err; export XDG_STATE_HOME=" + sh_quote(state) + "; " + command;
    int st = std::system(cmd.c_str());
    err = wait_file(dir.file("err"));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string err;
};
