// An image's cells on the heap.
#include <new>

#include "common/cells.h"

cell* take_cells(uint16_t n) { return new (std::nothrow) cell[n ? n : 1](); }
void give_back_cells(cell* c) { delete[] c; }
