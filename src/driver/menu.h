// The main menu: the line set up once, then the four choices for as long as the program lives.
#pragma once

inline constexpr const char* editor_command = "hiew.exe tms370.bin";

// `at_esc`: what the program does before it ends at ESC (the trace written out), and the status
// it ends with; none: status 0.
[[noreturn]] void main_menu(int (*at_esc)() = nullptr);
