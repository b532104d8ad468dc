// The few kinds of error a lower layer hands up; only the program's top prints them.
#pragma once
#include <string>

// wrong_kind: what a name stands for does not fit (a socket where a file is wanted, a terminal
// where a line is); refused: the system said no, with errno; unsupported: not on this platform.
enum class fault_kind { none, wrong_kind, refused, unsupported };

// What went wrong, within the kinds above: with a line, with a file that could not be opened, or
// with the target's answers (tms370-cli's limit), so that each program can phrase its own hint
// (naming --line or TMS370_LINE, whichever the user used).
enum class fault_cause {
  none,
  missing,       // no such device (unplugged, a wrong name)
  busy,          // another program has it
  denied,        // this user may not open it
  not_serial,    // it opens, but is no serial device (a file, a pseudo-terminal's master side)
  own_terminal,  // the terminal the program runs in
  no_port_name,  // COM0, or a COMn this platform has no name for
  gone,          // it went away while in use
  no_answer,     // the target has not answered for tms370-cli's time limit
  no_ports,      // direct port I/O is not to be had here (the platform, the kernel, the rights)
  not_opened,    // a file that could not even be opened or created (the open-failure path)
};

struct fault {
  fault_kind kind = fault_kind::none;
  std::string name;  // the device or file concerned
  int err = 0;       // errno (or the platform's code) when the system refused
  std::string hint;  // what the user can do about it, if anything useful
  std::string reason;  // the system's own words, where errno has none (Windows)
  fault_cause cause = fault_cause::none;

  explicit operator bool() const { return kind != fault_kind::none; }
  // "name: reason" for refused, "name: hint" otherwise; the hint follows on its own line.
  std::string message() const;
};

fault wrong_kind_fault(std::string name, std::string hint);
fault refused_fault(std::string name, int err, std::string hint = {});
// Refused for a reason of the program's own, where errno has no words for it.
fault refused_because(std::string name, std::string reason);
fault unsupported_fault(std::string name, std::string hint);
// The same fault with its cause set.
fault with_cause(fault f, fault_cause c);
// A file that could not be opened: the fault, marked so.
inline fault not_opened(fault f) { return with_cause(std::move(f), fault_cause::not_opened); }
