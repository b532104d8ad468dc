// What the DOS build needs of the 32-bit C++ headers, for the look (configure's and dos_build's)
// at whether it can be built here.
#include <cstdint>
#include <string>
#include <vector>
