// The closing lines both passes print behind "Reading..." or "Writing...".
#pragma once

inline constexpr const char* pass_ok_text = " OK!\nPress any key to return main menu\n";
inline constexpr const char* pass_error_text = " ERROR!\nPress any key to return main menu\n";
