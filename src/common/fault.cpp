// Text for the faults that the program reports at its top.
#include "common/fault.h"

#include <cstring>

#include "common/escaped.h"

std::string fault::message() const {
  std::string s = escaped(name);  // a name from outside: printed with its controls escaped
  if (kind == fault_kind::refused) {
    s += ": ";
    // A reason may carry outside text too (the folder a kept file stands in): escaped as the name.
    s += reason.empty() ? std::string(std::strerror(err)) : escaped(reason);
    if (!hint.empty()) s += "\n" + hint;
  } else if (!hint.empty()) {
    s += ": " + hint;
  }
  return s;
}

fault wrong_kind_fault(std::string name, std::string hint) {
  return {fault_kind::wrong_kind, std::move(name), 0, std::move(hint), {}, fault_cause::none};
}

fault refused_fault(std::string name, int err, std::string hint) {
  return {fault_kind::refused, std::move(name), err, std::move(hint), {}, fault_cause::none};
}

fault refused_because(std::string name, std::string reason) {
  return {fault_kind::refused, std::move(name), 0, {}, std::move(reason), fault_cause::none};
}

fault unsupported_fault(std::string name, std::string hint) {
  return {fault_kind::unsupported, std::move(name), 0, std::move(hint), {}, fault_cause::none};
}

fault with_cause(fault f, fault_cause c) {
  f.cause = c;
  return f;
}
