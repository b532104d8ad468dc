// The few kinds of error a lower layer hands up; only the program's top prints them.
#pragma once
#include <string>

enum class fault_kind { none, usage, refused, unsupported };

struct fault {
  fault_kind kind = fault_kind::none;
  std::string name;  // the device or file concerned
  int err = 0;       // errno (or the platform's code) when the system refused
  std::string hint;  // what the user can do about it, if anything useful
  std::string reason;  // the system's own words, where errno has none (Windows)

  explicit operator bool() const { return kind != fault_kind::none; }
  // "name: reason" for refused, "name: hint" otherwise; the hint follows on its own line.
  std::string message() const;
};

fault usage_fault(std::string name, std::string hint);
fault refused_fault(std::string name, int err, std::string hint = {});
fault unsupported_fault(std::string name, std::string hint);
