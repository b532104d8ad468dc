// The platform's own console, which main opens once and which owns the terminal. It is also the
// waiter that the wiring hands to the line backends: their sleeps end when a key comes.
#pragma once
#include <string>

#include "common/fault.h"
#include "common/waiter.h"
#include "console/console.h"

class terminal : public console, public waiter {
 public:
  // Takes over the terminal; fails when there is none (input redirected, no console).
  virtual fault open() = 0;
  // Hands it back as it was found; also done on every way the program ends.
  virtual void close() = 0;
};

// The one terminal of this platform.
terminal& platform_terminal();

// `text` on standard error while the terminal is in its own mode (before the screen is the
// program's, or after it was handed back), with the line ends that mode needs: a raw terminal
// takes a line end as LF alone, and the next row would start where the last one ended.
void say_on_stderr(const std::string& text);
