// Grid path search: a breadth-first search over a grid of cells with 4-connected
// moves, and line-of-sight tests along traced grid lines. Leans on matrix (Vec2).
#pragma once
#include "types.h"
#include "matrix.h"

constexpr int32 PATH_GRID_CELLS_MAX  = 16384;   // cells of the grid, and room of the search queue and cameFromTable
constexpr int32 PATH_LENGTH_MAX      = 64;      // positions of a path, start and goal included; longer is no path
constexpr int32 PATH_REACH_DISTANCE  = 32;      // only positions nearer than this to the start are expanded
constexpr int32 PATH_CELL_BLOCKED    = 1;       // a cell holding this blocks movement and sight
constexpr int32 SIGHT_TRACE_MAX      = 64;      // cells a line-of-sight test can trace

// A position reached by the search and the position it was reached from ((-1, -1) for the start).
struct CameFrom {
    Vec2 position;   // whole-numbered grid position
    Vec2 from;       // its predecessor
};

extern int32 cameFromCount;   // pairs recorded by the last search

// Grid
bool  setPathGrid(int32 width, int32 height, const int32* cells);   // copies width * height cells (null: all open);
                                                                    // false, grid unchanged, when that is not within 0..16384

// Search
void  findGridPath(int32 startX, int32 startY, int32 goalX, int32 goalY, Vec2* outPath, int32* outCount);
                      // start to goal, both included, into outPath (room for PATH_LENGTH_MAX); outCount 0 when there is none
bool  hasLineOfSight(int32 x0, int32 y0, int32 x1, int32 y1);   // false when a traced cell blocks, lies outside the grid,
                                                                // or the line is longer than SIGHT_TRACE_MAX cells
void  traceGridLine(int32 x0, int32 y0, int32 x1, int32 y1, Vec2* out, int32* outCount);
                      // the |dx| + |dy| + 1 cells of a 4-connected line, both ends included; the caller gives room for all

// Search steps
void  setCameFrom(const Vec2* position, const Vec2* from);   // records or updates the pair; a null from stands for (-1, -1)
Vec2* getCameFrom(const Vec2* position);                      // the recorded predecessor, or null when not reached
void  gridNeighbours(const Vec2* position, Vec2* out, int32* count);   // appends the open in-grid neighbours left, right, up, down
