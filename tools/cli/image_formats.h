// The firmware file formats of the field beside the raw image: Intel HEX and Motorola
// S-records, read as srec_cat writes them and written for exactly the range read. Addresses in
// them are the target's (the EEPROM at 0x1E00), not offsets.
#pragma once
#include <cstdint>
#include <map>
#include <string>

enum class file_format { raw, ihex, srec };

// The format a FILE is in: `forced` ("raw", "ihex", "srec") wins; else by the name's ending,
// in any case: .hex .ihx Intel HEX; .s19 .s28 .s37 .srec .mot S-records; anything else (and
// "-") raw. False for a `forced` that names no format.
bool format_for(const std::string& name, const std::string& forced, file_format& out);

// The S-record address width a name asks for: .s28 three bytes (S2), .s37 four (S3), else two
// (S1), as few as the highest address allows.
int srec_address_bytes(const std::string& name, uint32_t highest);

// Cells as a file gives them: address to byte, each at most once.
using cell_map = std::map<uint32_t, uint8_t>;

// Reads a HEX or S-record text into `cells`; false with `error` ("line 12: bad checksum") on
// the first thing wrong: a malformed line, a bad checksum, a cell given twice, a cell outside
// `lo`..`hi` (what the command allows).
bool parse_ihex(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error);
bool parse_srec(const std::string& text, uint32_t lo, uint32_t hi, cell_map& cells, std::string& error);

// Records for `size` bytes from `first`: 16 data bytes a record, LF line ends, the end record;
// S-records with an S0 header naming the program.
std::string write_ihex(uint32_t first, const uint8_t* data, size_t size);
std::string write_srec(uint32_t first, const uint8_t* data, size_t size, int address_bytes, const std::string& header);
