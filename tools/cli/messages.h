// What tms370-cli says: a failed transfer from its result, the progress bar's one row, the name
// of a FILE in a message.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/lines.h"
#include "link/transfer.h"

// The failure, "0x1E05: sent 0x05, answer 0x07", and the hint that fits it.
struct failure_text {
  std::string what;
  std::string hint;
};
failure_text transfer_failure(const transfer_result& r);

// The bar's row in `width` columns at most (one less, so that no terminal wraps it): done/total
// and percent first, then the address, then the time left, each dropped from the right when
// the row is short; a bar of #s in what room remains.
std::string bar_row(uint32_t done, uint32_t total, uint16_t adr, std::chrono::seconds left, int width);

// What a signal that cut a frame leaves said, into `buf` (async-signal-safe: no allocation, no
// stdio): "tms370-cli: interrupted at 0x1E42 2/4" and the reset hint; nothing (0) where no
// frame was under way. The length written.
size_t interrupted_text(char* buf, size_t size);

// `tms370-cli lines`' rows, escaped, within 80 columns: names padded to the longest that leaves
// room for its details; a line whose row would wrap gets its details on a second, indented row.
// `for_terminal` false (the rows go into a pipe or a file): one row a line whatever its length,
// the name first, so that `awk '{print $1}'` gets the names.
std::string lines_table(const std::vector<line_entry>& lines, bool for_terminal = true);

// "-" is standard input or standard output in every message.
std::string file_label(const std::string& name, bool output);
