// Dispatch from the system's console calls to the installed backend.
#include "console/console.h"

#include "console/keys.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Borrowed, never deleted here; whoever installs a backend must keep it alive until another
// replaces it.
console* con = nullptr;

console& the() {
  if (!con) {
    std::fputs("tms370: no console installed\n", stderr);
    std::abort();
  }
  return *con;
}
}  // namespace

// Passing nullptr uninstalls the backend, after which the next console call aborts in the().
console* set_console(console* c) {
  console* old = con;
  con = c;
  return old;
}

void clrscr() { the().clear(); }
void gotoxy(int col, int row) { the().move(col, row); }
void put_text(const char* s) { the().put(s); }
int getch() { return the().get(); }
int kbhit() { return the().hit() ? 1 : 0; }
command_result run_command(const char* line) { return the().command(line); }
void window_title(const char* text) { the().title(text); }
bool drop_keys_to_esc() {
  // Testing kbhit before each getch keeps this from blocking; keys typed after the ESC stay queued
  // for the next reader.
  while (kbhit())
    if (getch() == key_esc) return true;
  return false;
}

void end_program(int status) {
  the().end(status);
  std::abort();  // a backend whose end() came back
}
