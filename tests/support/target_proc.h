// tms370-target for the tests: the shared helper, and the program this build made.
#pragma once
#include <string>

#include "shared/target_proc.h"

inline const std::string target_bin = TMS370_TARGET_BIN;
