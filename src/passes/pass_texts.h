// The closing lines both passes print behind "Reading..." or "Writing...".
#pragma once
#include "common/fault.h"

inline constexpr const char* pass_ok_text = " OK!\nPress any key to return main menu\n";
inline constexpr const char* pass_error_text = " ERROR!\nPress any key to return main menu\n";

// Prints the outcome, and on its own row below the prompt what the system refused, if it did.
void pass_outcome(bool ok, const fault& why);
