// The main menu: the line set up once, then the four choices for as long as the program lives.
#pragma once

inline constexpr const char* editor_command = "hiew.exe tms370.bin";

[[noreturn]] void main_menu();
