// The firmware file formats of the field beside the raw image: Intel HEX and Motorola
// S-records, read as srec_cat writes them and written for exactly the range read. Addresses in
// them are the target's (the EEPROM at 0x1E00), not offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Cells as a file gives them: address to byte, each at most once.
using cell_map = std::map<uint32_t, uint8_t>;

// Reads a HEX or S-record text into `cells`; false with `error` ("line 12: bad checksum") on
// the first thing wrong: a malformed line, a bad checksum, a cell given twice, a cell outside
// `lo`..`hi` (what the command allows).
bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error);
bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error);

// "Intel HEX" or "S-record" when the first line of `bytes` is one such record, whole (count and
// checksum right): firmware text, not an image of raw bytes. Null otherwise.
const char* records_in(const uint8_t* bytes, size_t size);

// Records for `size` bytes from `first`: 16 data bytes a record, LF line ends, the end record;
// S-records with an S0 header naming the program.
std::string write_ihex(uint32_t first, const uint8_t* data, size_t size);
std::string write_srec(uint32_t first, const uint8_t* data, size_t size, int address_bytes, const std::string& header);
