// The paired benchmark on a real serial device: tms370's EEPROM read against the bare loop
// (tms370-bare-loop) on the same device, alternating. Meant to run where the device is, the
// virtual machine's guest included, so that nothing outside times it.
#pragma once
#include <string>

// `here` is the folder holding tms370 and tms370-bare-loop; prints each pair and the median of
// the ratios; 0, or 1 when a run failed.
int paired_reads(const std::string& here, const std::string& device, int pairs);

// tms370-cli's `read all` against the bare loop's whole read, alternating: for each pair the
// time, CPU and system calls a byte of both, then the medians of the ratios.
int paired_whole_reads(const std::string& here, const std::string& device, int pairs);
