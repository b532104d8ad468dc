// The end of a pass on the screen: " OK!" or " ERROR!" and the prompt behind the pass's line.
#pragma once
#include "common/fault.h"

// Prints the outcome, and on its own row below the prompt what the system refused, if it did.
void pass_outcome(bool ok, const fault& why);
