// Replacing a file whole: the new content goes to a temporary file beside it, which is synced
// and then renamed over it, so the old file stays intact on any failure.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/fault.h"

struct replace_result {
  fault why;
  bool created = false;  // false: not even the temporary file could be created
};

// Whether this user may replace `name`: write an existing file (a write-protected one is
// refused, as opening it for writing would be), or create it in its folder. replace_file asks
// it first; a caller may ask before it has the bytes.
fault can_replace(const char* name);

replace_result replace_file(const char* name, const uint8_t* data, size_t size);
