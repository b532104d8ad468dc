// "This call ends the program with status N": the fake console's end() throws program_end;
// this runs the call and says how it came back.
#pragma once
#include <functional>

#include "support/fake_console.h"

// The status the call ended the program with; -1 when it returned instead.
inline int end_status(const std::function<void()>& call) {
  try {
    call();
  } catch (const program_end& e) {
    return e.status;
  }
  return -1;
}
