// What the DOS build needs of the 32-bit C++ headers, for configure's look at whether it can be built.
#include <cstdint>
#include <string>
#include <vector>
