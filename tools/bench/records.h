// tms370-bench --records: tms370-cli's reading of firmware files against srec_cat's, on the
// same files, in time and peak memory.
#pragma once
#include <string>

// Prints the figures of `runs` runs a file; 1 where a program cannot be run or misjudges a file.
int records_bench(const std::string& here, int runs);
