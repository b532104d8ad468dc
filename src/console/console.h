// The console seam: screen, keyboard, command call and program end, as the system uses them.
// One backend is installed at start-up (the platform's terminal, or a test's fake).
#pragma once

// What became of a command handed to the command interpreter: it ran (whatever its own
// status), the interpreter could not find or run it and said so, or no interpreter started.
enum class command_result { ran, not_found, not_started };

struct console {
  virtual ~console() = default;
  virtual void clear() = 0;                   // blank screen, cursor at column 1, row 1
  virtual void move(int col, int row) = 0;    // from 1; a place off the screen is ignored
  virtual void put(const char* s) = 0;        // shown at once; "\n" starts the next row at column 1
  virtual int get() = 0;                      // waits; 0..255, extended keys as 0 then scan code
  virtual bool hit() = 0;                     // never waits; runs the break check
  virtual command_result command(const char* line) = 0;  // through the command interpreter
  [[noreturn]] virtual void end(int status) = 0;
  // The window's title, never a row of the screen; the one the terminal had comes back when
  // the program ends.
  virtual void title(const char* text) = 0;
};

// Installs a backend and gives back the one it replaces, for whoever installed it to put back.
console* set_console(console* c);

// The services in the system's own call shapes: clrscr, gotoxy, getch and kbhit by their own
// names; put_text for its printf of a fixed text, run_command for its system, end_program for
// its exit.
void clrscr();
void gotoxy(int col, int row);
void put_text(const char* s);
int getch();
int kbhit();
command_result run_command(const char* line);
[[noreturn]] void end_program(int status);
// Reads and drops the keys typed so far, up to the first ESC (never waits); true when there was
// one. What gives up a write that a slow reader stalls; the others are dropped, as during a
// transfer.
bool drop_keys_to_esc();
void window_title(const char* text);
