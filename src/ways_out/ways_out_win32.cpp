// guard_ways_out on Windows: the console's control events (Ctrl-C, Ctrl-Break, the window
// closed, log-off, shut-down) and exit run the undo steps. A forced kill (TerminateProcess,
// the task manager's End task) runs nothing: no program can catch it.
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "ways_out/last_words.h"
#include "ways_out/ways_out.h"

namespace {
bool guarded = false;
end_signal_hook volatile hook = nullptr;
volatile sig_atomic_t ending = 0;

// Ctrl-C and Ctrl-Break end the program here, by its own exit, with the status Windows gives a
// console program its default handling ends: left to that handling, Wine ends the process with
// 0, and a script would take a transfer that never finished for a success. The other events
// (the window closed, log-off, shut-down) leave the end to the system once the undo steps ran.
BOOL WINAPI on_control(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    ending = SIGINT;
    say_last_words();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  say_last_words();
  return FALSE;
}

void at_exit() { say_last_words(); }
}  // namespace

void guard_ways_out() {
  if (guarded) return;
  guarded = true;
  std::atexit(at_exit);
  SetConsoleCtrlHandler(on_control, TRUE);
}

void set_end_signal_hook(end_signal_hook h) { hook = h; }

int ending_signal() { return ending; }

void end_by_signal(int sig) {
  ending = sig;
  say_last_words();
  ExitProcess(static_cast<UINT>(128 + sig));
}

void end_by_break() {
  ending = SIGINT;
  say_last_words();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
