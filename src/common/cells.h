// The memory that holds an image's cells while a pass or a command has them. On DOS it is a
// segment of DOS's own, reached through FS: the program, its data and its stack fill the one
// 64 KiB segment a .COM has, and 57,856 cells would not fit beside them. Everywhere else it is
// the heap, and a cell is a plain byte.
#pragma once
#include <cstdint>

#ifdef TMS370_DOS
using cell = uint8_t __seg_fs;
#else
using cell = uint8_t;
#endif

// `n` cells, all 0x00, or nullptr when memory is short. On DOS one block is held at a time (FS
// reaches one segment), which is all a pass needs.
cell* take_cells(uint16_t n);
// Gives them back; nullptr is nothing.
void give_back_cells(cell* c);
