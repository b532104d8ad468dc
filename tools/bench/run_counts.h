// What one run of a program cost: its time, its CPU, how often it woke, and (where perf can
// count the kernel's system-call tracepoint) how many system calls it made.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct run_counts {
  double seconds = 0;
  double cpu = 0;          // CPU seconds, user and system
  long wakes = 0;          // voluntary context switches: each sleep that ended
  long syscalls = -1;      // -1: not counted here (no perf, or not allowed)
  std::string out;         // what it printed on standard output
};

// Whether perf counts the system-call tracepoint here (it needs the tracefs and the right).
bool perf_counts();

// Runs `argv` as a child to its end, counted; throws when it cannot run or fails. With
// count_calls, under perf where it counts: perf's start and each traced call cost time of their
// own, so a run whose time is held against another's is not also one whose calls are counted.
run_counts run_counted(const std::vector<std::string>& argv, bool count_calls = false);

// Counting a program that runs on (tms370 in its pseudo-terminal) from now until stop().
class counting {
 public:
  explicit counting(pid_t pid, bool count_calls = false);
  ~counting();
  run_counts stop();

 private:
  pid_t pid_, perf_ = -1;
  std::string perf_out_;
  double cpu0_;
  long wakes0_;
  double t0_;
};

// CPU seconds and voluntary context switches of a running process, from /proc.
double process_cpu(pid_t pid);
long process_wakes(pid_t pid);
