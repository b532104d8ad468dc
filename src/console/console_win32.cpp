// The Windows console owner. Modes are saved once and restored from one function, which exit,
// end(), close() and the console control handler (Ctrl-Break, closing the window) all call.
// conio.h's old names (getch, kbhit) would clash with the system's own.
#define NO_OLDNAMES
#include <conio.h>
#undef NO_OLDNAMES
#include <windows.h>

#include "ways_out/ways_out.h"
#include "console/console_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Older MinGW headers lack it (Windows 10 1803 and later have it).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {
// A keyboard test looks at the console at once when a wait saw input there, else at most this
// often; a line's read that stands in for a wait lasts no longer.
constexpr std::chrono::milliseconds look_every{10};

HANDLE in_handle = INVALID_HANDLE_VALUE, out_handle = INVALID_HANDLE_VALUE;
DWORD saved_in = 0, saved_out = 0;
volatile LONG have_saved = 0;

char saved_title[1024];
volatile LONG have_title = 0;

// Ctrl-C as a control event (Wine delivers one even with processed input off): taken as the key
// where the program looks for keys, and it wakes a wait.
volatile LONG ctrl_c_seen = 0;
HANDLE ctrl_c_event = nullptr;

void restore_console() {
  if (have_saved) {
    SetConsoleMode(in_handle, saved_in);
    SetConsoleMode(out_handle, saved_out);
  }
}

// The title the console had before the first change, back on the way out.
void give_back_title() {
  if (InterlockedExchange(&have_title, 0)) SetConsoleTitleA(saved_title);
}

// The console as it was found: its modes and its title.
void hand_back_console() {
  restore_console();
  give_back_title();
}

BOOL WINAPI on_control(DWORD event) {
  if (event == CTRL_C_EVENT && have_saved) {
    InterlockedExchange(&ctrl_c_seen, 1);
    if (ctrl_c_event) SetEvent(ctrl_c_event);
    return TRUE;  // a key, not an end
  }
  hand_back_console();
  return FALSE;  // the default handling ends the process, as the platform's break does
}

void at_exit() { hand_back_console(); }

void write_out(const char* s, size_t n) {
  DWORD done = 0;
  while (n > 0 && WriteFile(out_handle, s, static_cast<DWORD>(n), &done, nullptr) && done > 0) {
    s += done;
    n -= done;
  }
}

// Leading console events that the runtime's _kbhit would never report (key releases, mouse,
// focus, lone modifier keys) keep the input handle signalled; they are dropped before a wait.
void drop_non_keys() {
  for (;;) {
    INPUT_RECORD r;
    DWORD n = 0;
    if (!PeekConsoleInputA(in_handle, &r, 1, &n) || n == 0) return;
    bool key = r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown;
    if (key) {
      WORD vk = r.Event.KeyEvent.wVirtualKeyCode;
      bool modifier = vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL ||
                      vk == VK_NUMLOCK || vk == VK_SCROLL || vk == VK_LWIN || vk == VK_RWIN;
      if (!modifier) return;
    }
    ReadConsoleInputA(in_handle, &r, 1, &n);
  }
}

// ESC as Wine's console makes it of a lone ESC byte from a Unix terminal: a key-down of
// VK_ESCAPE that carries no character, which the runtime's _kbhit and _getch pass over (a
// Windows console gives ESC its character, 27). Taken here as the ESC key it is; true when one
// was. What stands before it and is no key (the last key's release) goes first.
bool take_bare_escape() {
  drop_non_keys();
  INPUT_RECORD r;
  DWORD n = 0;
  if (!PeekConsoleInputA(in_handle, &r, 1, &n) || n == 0) return false;
  const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
  if (r.EventType != KEY_EVENT || !k.bKeyDown || k.wVirtualKeyCode != VK_ESCAPE || k.uChar.AsciiChar != 0) return false;
  ReadConsoleInputA(in_handle, &r, 1, &n);
  return true;
}
}  // namespace

int pc_code(int crt_code, bool second) {
  if (!second && crt_code == 0xE0) return 0;
  return crt_code & 0xFF;
}

// The console keeps its line ends whatever its mode: nothing to add.
void say_on_stderr(const std::string& text) { std::fputs(text.c_str(), stderr); }

terminal& platform_terminal() {
  static win32_console con;
  return con;
}

fault win32_console::open() {
  in_handle = GetStdHandle(STD_INPUT_HANDLE);
  out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(in_handle, &saved_in) || !GetConsoleMode(out_handle, &saved_out))
    return wrong_kind_fault("standard input", "not a console; run tms370 in a console window");
  have_saved = 1;
  static bool registered = false;
  if (!registered) {
    std::atexit(at_exit);
    registered = true;
  }
  guard_ways_out();  // the undo steps of the other parts, after the console's own hand-back
  SetConsoleCtrlHandler(on_control, TRUE);
  // Ctrl-C becomes a key (code 3) instead of a signal; the keyboard test handles the break.
  if (!ctrl_c_event) ctrl_c_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleMode(in_handle, console_in_mode(saved_in));
  vt_ = SetConsoleMode(out_handle, console_out_mode(saved_out, true)) != 0;
  if (!vt_) SetConsoleMode(out_handle, console_out_mode(saved_out, false));
  setvbuf(stdout, nullptr, _IONBF, 0);
  opened_ = true;
  return {};
}

void win32_console::close() {
  if (!opened_) return;
  hand_back_console();
  SetConsoleCtrlHandler(on_control, FALSE);
  have_saved = 0;
  opened_ = false;
}

void win32_console::clear() {
  if (vt_) {
    put("\x1b[H\x1b[2J");
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_handle, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), done = 0;
  COORD home = {0, 0};
  FillConsoleOutputCharacterA(out_handle, ' ', cells, home, &done);
  FillConsoleOutputAttribute(out_handle, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(out_handle, home);
}

void win32_console::move(int col, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  int cols = 80, rows = 25, top = 0, left = 0;
  if (GetConsoleScreenBufferInfo(out_handle, &info)) {
    cols = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    top = info.srWindow.Top;
    left = info.srWindow.Left;
  }
  if (col < 1 || row < 1 || col > cols || row > rows) return;
  if (vt_) {
    char seq[32];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
    write_out(seq, static_cast<size_t>(n));
    return;
  }
  COORD at = {static_cast<SHORT>(left + col - 1), static_cast<SHORT>(top + row - 1)};
  SetConsoleCursorPosition(out_handle, at);
}

void win32_console::put(const char* s) { write_out(s, std::strlen(s)); }

void win32_console::take() {
  int c = _getch();
  keys_.push_back({pc_code(c, false), false});
  if (c == 0 || c == 0xE0) keys_.push_back({pc_code(_getch(), true), true});
}

bool win32_console::take_ctrl_c() {
  if (!InterlockedExchange(&ctrl_c_seen, 0)) return false;
  if (ctrl_c_event) ResetEvent(ctrl_c_event);
  keys_.push_back({3, false});
  return true;
}

int win32_console::get() {
  // A key, or a Ctrl-C that came as an event (which _getch would never see).
  while (keys_.empty() && !take_ctrl_c()) {
    if (take_bare_escape()) {
      keys_.push_back({27, false});
      break;
    }
    if (_kbhit()) {
      take();
      break;
    }
    HANDLE hs[2] = {in_handle, ctrl_c_event};
    WaitForMultipleObjects(ctrl_c_event ? 2 : 1, hs, FALSE, 100);
    drop_non_keys();
  }
  int c = keys_.front().code;
  keys_.pop_front();
  return c;
}

// The console is asked at once when a wait saw input there, else at most every 10 ms: the line's
// waits test the keyboard on every turn, and their sleeps end on a key.
bool win32_console::hit() {
  if (keys_.empty() && !take_ctrl_c()) {
    auto now = std::chrono::steady_clock::now();
    if (key_may_wait_ || now - last_look_ >= look_every) {
      key_may_wait_ = false;
      last_look_ = now;
      if (take_bare_escape()) keys_.push_back({27, false});
      else if (_kbhit()) take();
    }
  }
  if (keys_.empty()) return false;
  if (keys_.front().code == 3 && !keys_.front().second) {
    // Ctrl-C waiting at a keyboard test is the break: the process ends as on Ctrl-C, through
    // every undo step (the trace written out, the port's settings back, the console handed back).
    hand_back_console();
    end_by_break();
  }
  return true;
}

command_result win32_console::command(const char* line) {
  // Keys are taken from the console one at a time: what was typed after the one that started the
  // editor is still in the console's buffer, the editor's. A scan code still held here is dropped.
  keys_.clear();
  restore_console();
  int r = std::system(line);  // through the interpreter that COMSPEC names
  SetConsoleMode(in_handle, console_in_mode(saved_in));
  SetConsoleMode(out_handle, console_out_mode(saved_out, vt_));
  // -1: no interpreter (COMSPEC unset, no memory); 9009: cmd's "is not recognized".
  if (r == -1) return command_result::not_started;
  if (r == 9009) return command_result::not_found;
  return command_result::ran;
}

unsigned long console_in_mode(unsigned long found) {
  return found & ~static_cast<unsigned long>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
}

unsigned long console_out_mode(unsigned long found, bool vt) {
  unsigned long m = (found | ENABLE_PROCESSED_OUTPUT | (vt ? ENABLE_VIRTUAL_TERMINAL_PROCESSING : 0)) &
                    ~static_cast<unsigned long>(DISABLE_NEWLINE_AUTO_RETURN);
  return vt ? m : m & ~static_cast<unsigned long>(ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void win32_console::end(int status) {
  close();
  std::exit(status);
}

void win32_console::wait(wait_handle h, std::chrono::nanoseconds most) {
  if (!keys_.empty() || most.count() <= 0) return;
  // Events that are no keys (focus, the mouse) would keep the input handle signalled and end
  // every wait at once: dropped, where the last wait was ended by the input.
  if (input_woke_) drop_non_keys();
  input_woke_ = false;
  HANDLE hs[4] = {in_handle, nullptr, nullptr, nullptr};
  DWORD n = 1;
  if (ctrl_c_event) hs[n++] = ctrl_c_event;
  if (h != no_handle) hs[n++] = reinterpret_cast<HANDLE>(h);
  DWORD ms = INFINITE;
  // A wait of a timer tick or more takes the wait's own time-out. A shorter one (the settling of
  // a cut-off key sequence, the end of tms370-cli's time limit) is kept close to its length by
  // a waitable timer, high-resolution where the system has one.
  static HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return t ? t : CreateWaitableTimerW(nullptr, FALSE, nullptr);
  }();
  bool timed = most < std::chrono::milliseconds(16) && timer;
  if (timed) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(most.count() / 100);  // relative, in 100 ns
    if (due.QuadPart == 0) return;
    SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    hs[n++] = timer;
  } else {
    auto whole = std::chrono::ceil<std::chrono::milliseconds>(most).count();
    ms = static_cast<DWORD>(whole < 1 ? 1 : whole);
  }
  if (WaitForMultipleObjects(n, hs, FALSE, ms) == WAIT_OBJECT_0) key_may_wait_ = input_woke_ = true;
  if (timed) CancelWaitableTimer(timer);
}

// A read no longer than a keyboard test's interval, and none while a key waits to be handed out.
bool win32_console::begin_read(std::chrono::nanoseconds longest) {
  return longest <= look_every && keys_.empty() && !ctrl_c_seen;
}

void win32_console::title(const char* text) {
  if (!have_title && GetConsoleTitleA(saved_title, sizeof saved_title) > 0) InterlockedExchange(&have_title, 1);
  SetConsoleTitleA(text);
}
