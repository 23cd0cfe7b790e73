// Breadth-first grid path search and line-of-sight tests.
// Leans on matrix for Vec2 (vec2Distance, vec2Equals); all state is static.
#include "pathSearch.h"

#include <cstdlib>
#include <cstring>

// Breadth-first path search and line tracing over one static grid: setPathGrid stores the cells,
// and findGridPath, hasLineOfSight and gridNeighbours read them through cellAt. The search queues
// positions in pathQueue and records visited positions with their predecessors in cameFromTable
// through setCameFrom and getCameFrom, whose entry count is reset at each search. The grid must be
// set before searching, and a search's table holds its results until the next search.
static int32 pathGridWidth;
static int32 pathGridHeight;
static int32 pathGridCells[PATH_GRID_CELLS_MAX];  // cell (x, y) at width * y + x
static CameFrom cameFromTable[PATH_GRID_CELLS_MAX];
static Vec2 pathQueue[PATH_GRID_CELLS_MAX];  // the search's first-in first-out queue

int32 cameFromCount;

// The cell under a position; false for a position outside the grid (NaN included).
static bool cellAt(f32 x, f32 y, int32* cell) {
    // The test is negated so that a NaN coordinate, which fails every comparison, is rejected.
    // Fractions are dropped: (2.5, 1) on a width-10 grid reads cell 12.
    if (!(x >= 0.0f && y >= 0.0f && x < (f32)pathGridWidth && y < (f32)pathGridHeight)) return false;
    int32 index = (int32)((f32)pathGridWidth * y + x);
    if (index < 0 || index >= pathGridWidth * pathGridHeight) return false;
    *cell = pathGridCells[index];
    return true;
}

// Grid

bool setPathGrid(int32 width, int32 height, const int32* cells) {
    // The product is taken in 64 bits so a large width and height cannot overflow past the check;
    // nothing is changed before it passes.
    if (width < 0 || height < 0 || (int64)width * height > PATH_GRID_CELLS_MAX) return false;
    pathGridWidth = width;
    pathGridHeight = height;
    // Zeroing first means a null cells pointer, and any cells left from a larger earlier grid,
    // read as open.
    memset(pathGridCells, 0, sizeof pathGridCells);
    if (cells) memcpy(pathGridCells, cells, sizeof(int32) * (size_t)(width * height));
    return true;
}

// Search

void findGridPath(int32 startX, int32 startY, int32 goalX, int32 goalY, Vec2* outPath, int32* outCount) {
    *outCount = 0;
    Vec2 start = makeVec2((f32)startX, (f32)startY);
    Vec2 goal = makeVec2((f32)goalX, (f32)goalY);
    int32 goalCell;
    // Only a goal cell holding exactly 0 is accepted, while neighbours are refused only for
    // PATH_CELL_BLOCKED.
    if (!cellAt(goal.x, goal.y, &goalCell) || goalCell != 0) return;  // the start's own cell is not tested

    // Resetting the count forgets every earlier search, so getCameFrom returning non-null means
    // visited in this search.
    cameFromCount = 0;
    int32 head = 0, tail = 0;
    pathQueue[tail++] = start;
    setCameFrom(&start, nullptr);
    // Once the goal is queued, the positions queued before it are still expanded until it comes to the front.
    while (head < tail) {
        Vec2 current = pathQueue[head++];
        if (vec2Equals(&current, &goal)) break;
        Vec2 next[4];
        int32 n = 0;
        gridNeighbours(&current, next, &n);
        for (int32 i = 0; i < n; i++) {
            if (getCameFrom(&next[i])) continue;
            // The distance tested is that of the expanded position, not of the neighbour, so
            // neighbours one step past PATH_REACH_DISTANCE can still be queued.
            if (vec2Distance(&current, &start) < (f32)PATH_REACH_DISTANCE && tail < PATH_GRID_CELLS_MAX) {
                pathQueue[tail++] = next[i];
                setCameFrom(&next[i], &current);
                if (vec2Equals(&next[i], &goal)) break;  // no further neighbours of current
            }
        }
    }

    outPath[0] = goal;
    int32 n = 1;
    Vec2 cur = goal;
    // Walks predecessors back from the goal; when the goal was never reached its lookup is null
    // and outCount stays 0. When start equals goal the path is that one position.
    while (!vec2Equals(&cur, &start)) {
        Vec2* from = getCameFrom(&cur);
        if (n >= PATH_LENGTH_MAX || !from) return;
        outPath[n++] = *from;
        cur = *from;
    }
    // The walk produced goal-to-start order; swapping ends inward gives start-to-goal.
    for (int32 i = 0, j = n - 1; i < j; i++, j--) {
        Vec2 t = outPath[i];
        outPath[i] = outPath[j];
        outPath[j] = t;
    }
    *outCount = n;
}

bool hasLineOfSight(int32 x0, int32 y0, int32 x1, int32 y1) {
    // The cell count is known before tracing, so the fixed trace buffer is never overrun; (0,0) to
    // (3,2) traces 3 + 2 + 1 = 6 cells.
    int64 cells = llabs((int64)x1 - x0) + llabs((int64)y1 - y0) + 1;
    if (cells > SIGHT_TRACE_MAX) return false;
    Vec2 trace[SIGHT_TRACE_MAX];
    int32 n = 0;
    traceGridLine(x0, y0, x1, y1, trace, &n);
    for (int32 i = 0; i < n; i++) {
        int32 cell;
        if (!cellAt(trace[i].x, trace[i].y, &cell) || cell == PATH_CELL_BLOCKED) return false;
    }
    return true;
}

void traceGridLine(int32 x0, int32 y0, int32 x1, int32 y1, Vec2* out, int32* outCount) {
    int64 dx = llabs((int64)x1 - x0);
    int64 dy = llabs((int64)y1 - y0);
    int32 sx = x0 < x1 ? 1 : -1;
    int32 sy = y0 < y1 ? 1 : -1;
    int64 err = dx - dy;
    int32 n = 0;
    out[n++] = makeVec2((f32)x0, (f32)y0);
    while (x0 != x1 || y0 != y1) {
        // Each step moves along only one axis, giving a 4-connected line. For (0,0) to (2,1): err
        // starts at 1, steps go to (1,0), (2,0), then (2,1), four cells in all.
        if ((f32)(2 * err) > (f32)(-dy)) {
            err -= dy;
            x0 += sx;
        } else if ((f32)dx > (f32)(2 * err)) {
            err += dx;
            y0 += sy;
        }
        out[n++] = makeVec2((f32)x0, (f32)y0);
    }
    *outCount = n;
}

// Search steps

void setCameFrom(const Vec2* position, const Vec2* from) {
    // The start's predecessor (-1, -1) never matches a grid position.
    Vec2 f = from ? *from : makeVec2(-1.0f, -1.0f);
    Vec2* known = getCameFrom(position);
    if (known) {
        *known = f;
        return;
    }
    // A full table drops the pair silently, and that position then counts as unvisited.
    if (cameFromCount >= PATH_GRID_CELLS_MAX) return;
    cameFromTable[cameFromCount].position = *position;
    cameFromTable[cameFromCount].from = f;
    cameFromCount++;
}

Vec2* getCameFrom(const Vec2* position) {
    // Linear scan, so each lookup costs up to cameFromCount comparisons.
    for (int32 i = 0; i < cameFromCount; i++) {
        if (vec2Equals(&cameFromTable[i].position, position)) return &cameFromTable[i].from;
    }
    return nullptr;
}

void gridNeighbours(const Vec2* position, Vec2* out, int32* count) {
    const Vec2 candidates[4] = {
        makeVec2(position->x - 1.0f, position->y),  // left
        makeVec2(position->x + 1.0f, position->y),  // right
        makeVec2(position->x, position->y - 1.0f),  // up
        makeVec2(position->x, position->y + 1.0f),  // down
    };
    for (const Vec2& c : candidates) {
        int32 cell;
        if (!cellAt(c.x, c.y, &cell) || cell == PATH_CELL_BLOCKED) continue;
        // Appends after *count, so the caller zeroes it and gives room for four.
        out[(*count)++] = c;
    }
}
