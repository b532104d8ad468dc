// tms370-bare-loop run from the benchmark, which holds tms370 against its figure.
#pragma once
#include <string>

// Runs `here`/tms370-bare-loop on `device` (the whole range with `all`, else the EEPROM) and
// returns the seconds it printed; throws when it cannot run or fails.
double run_bare_loop(const std::string& here, const std::string& device, bool all = false);
