// A trace of the line, for a failure to be read afterwards: every byte sent and received with
// its time and frame place, and the events around them, kept in memory and written out by every
// way the program ends (doc/trace.md gives the format).
#pragma once
#include <string>

// Turns the trace on: it watches the line from now on (its bytes, the exchanges' frames and
// failures, the events the programs tell it, link/line_watch.h). `fd` (opened for appending by
// open_trace, by the FILE rules) gets the rows (trace/trace_rows.h); `program` and `line` name
// them in the header.
void trace_start(int fd, const std::string& file, const std::string& program, const std::string& line);

// The normal way out: the run's end as the trace's last event ("ended: done"), then what is
// kept is written out, waiting for as long as its reader does, unless `given_up` (asked every
// 50 ms while the file takes no bytes) says to stop. False when the trace was cut short or could
// not be written; "PROGRAM: trace FILE: REASON; the trace is cut short" is then said on standard
// error as the program ends, once the terminal is handed back. Every other way out writes the
// trace too: a signal's takes what the file takes at once and ends it with "ended by SIGxxx".
bool trace_finish(const std::string& ended, bool (*given_up)() = nullptr);

