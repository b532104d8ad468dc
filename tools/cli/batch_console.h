// tms370-cli's console: no screen and no keyboard. No key ever comes, so only the line's own
// stop (a device gone, the time limit) ends a wait; the screen's calls do nothing.
#pragma once
#include <cstdlib>

#include "console/console.h"

class batch_console final : public console {
 public:
  void clear() override {}
  void move(int, int) override {}
  void put(const char*) override {}
  int get() override { return 0; }  // never asked: hit() says no key waits
  bool hit() override { return false; }
  command_result command(const char*) override { return command_result::not_started; }
  [[noreturn]] void end(int status) override { std::exit(status); }
  void title(const char*) override {}
};
