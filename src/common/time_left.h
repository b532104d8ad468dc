// How long the rest of a transfer takes, for whoever shows its progress (the window title, the
// cli's bar).
#pragma once
#include <chrono>
#include <cstdint>

using progress_clock = std::chrono::steady_clock;

// What is left, at the time each address done has cost so far.
std::chrono::seconds time_left(progress_clock::duration elapsed, uint32_t done, uint32_t total);
