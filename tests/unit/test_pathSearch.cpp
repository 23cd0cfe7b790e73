// Grid path search: traced lines, neighbour order, the breadth-first search with its
// distance and length limits, and line-of-sight tests kept inside the grid and trace buffer.
#include <gtest/gtest.h>

#include "pathSearch.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

static std::string cells(const Vec2* v, int32 n) {
    std::string s;
    for (int32 i = 0; i < n; i++) s += "(" + std::to_string((int)v[i].x) + "," + std::to_string((int)v[i].y) + ")";
    return s;
}

static std::string path(int32 sx, int32 sy, int32 gx, int32 gy) {
    Vec2 out[PATH_LENGTH_MAX];
    int32 n = -1;
    findGridPath(sx, sy, gx, gy, out, &n);
    return cells(out, n);
}

// A grid drawn as text rows: '#' blocks, '2' is another non-zero cell, anything else is open.
static void grid(const std::vector<std::string>& rows) {
    std::vector<int32> c;
    for (const std::string& r : rows) {
        for (char ch : r) c.push_back(ch == '#' ? 1 : ch == '2' ? 2 : 0);
    }
    ASSERT_TRUE(setPathGrid((int32)rows[0].size(), (int32)rows.size(), c.data()));
}

TEST(PathSearch, TracedLinesAreFourConnected) {
    Vec2 out[64];
    int32 n = 0;
    traceGridLine(0, 0, 5, 2, out, &n);
    EXPECT_EQ(cells(out, n), "(0,0)(1,0)(2,0)(2,1)(3,1)(4,1)(5,1)(5,2)");
    traceGridLine(0, 0, -3, 3, out, &n);
    EXPECT_EQ(cells(out, n), "(0,0)(-1,0)(-1,1)(-2,1)(-2,2)(-3,2)(-3,3)");
    traceGridLine(4, 4, 4, 4, out, &n);
    EXPECT_EQ(cells(out, n), "(4,4)");

    for (int32 x1 = -12; x1 <= 12; x1++) {
        for (int32 y1 = -12; y1 <= 12; y1++) {
            traceGridLine(0, 0, x1, y1, out, &n);
            ASSERT_EQ(n, abs(x1) + abs(y1) + 1) << x1 << "," << y1;
            EXPECT_EQ(out[n - 1].x, (f32)x1);
            EXPECT_EQ(out[n - 1].y, (f32)y1);
            for (int32 i = 1; i < n; i++) {
                f32 step = std::abs(out[i].x - out[i - 1].x) + std::abs(out[i].y - out[i - 1].y);
                ASSERT_EQ(step, 1.0f);
            }
        }
    }
}

TEST(PathSearch, NeighboursComeLeftRightUpDownAndStayOpen) {
    grid({"...", ".#.", "..."});
    Vec2 out[8];
    int32 n = 0;
    Vec2 corner = makeVec2(0, 0), edge = makeVec2(1, 0), centre = makeVec2(1, 1), blockedSide = makeVec2(2, 1);
    gridNeighbours(&corner, out, &n);
    EXPECT_EQ(cells(out, n), "(1,0)(0,1)");
    n = 0;
    gridNeighbours(&edge, out, &n);
    EXPECT_EQ(cells(out, n), "(0,0)(2,0)");  // the blocked centre is skipped
    n = 0;
    gridNeighbours(&centre, out, &n);
    EXPECT_EQ(cells(out, n), "(0,1)(2,1)(1,0)(1,2)");
    gridNeighbours(&blockedSide, out, &n);  // appends after what is there
    EXPECT_EQ(n, 6);
    Vec2 outside = makeVec2(2.5f, 2.5f), nan = makeVec2(NAN, 0);
    n = 0;
    gridNeighbours(&nan, out, &n);
    EXPECT_EQ(n, 0);
    gridNeighbours(&outside, out, &n);  // (1.5, 2.5) would index cell 9 of 9: refused, not read past the grid
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].x, 2.5f);
    EXPECT_EQ(out[0].y, 1.5f);
}

TEST(PathSearch, BreadthFirstPaths) {
    ASSERT_TRUE(setPathGrid(0, 0, nullptr));
    EXPECT_EQ(path(0, 0, 0, 0), "");  // the empty grid has no paths
    ASSERT_TRUE(setPathGrid(10, 10, nullptr));
    EXPECT_EQ(path(0, 0, 2, 0), "(0,0)(1,0)(2,0)");
    EXPECT_EQ(path(0, 0, 0, 0), "(0,0)");
    EXPECT_EQ(path(1, 1, 2, 2), "(1,1)(2,1)(2,2)");  // right before down
    EXPECT_EQ(path(2, 2, 1, 1), "(2,2)(1,2)(1,1)");  // left before up
    EXPECT_EQ(path(0, 0, 10, 0), "");                // goal outside
    EXPECT_EQ(path(0, 0, -1, 0), "");

    grid({"..#..", "..#2.", ".....", "###.."});
    EXPECT_EQ(path(0, 0, 4, 0), "(0,0)(1,0)(1,1)(1,2)(2,2)(3,2)(4,2)(4,1)(4,0)");
    EXPECT_EQ(path(0, 0, 2, 0), "");            // a blocked goal
    EXPECT_EQ(path(0, 0, 3, 1), "");            // a goal cell of 2 is not 0
    EXPECT_EQ(path(2, 0, 1, 0), "(2,0)(1,0)");  // the start's own cell is not tested
    grid({"..#..", "..#..", "..#.."});
    EXPECT_EQ(path(0, 0, 4, 0), "");  // walled off
}

TEST(PathSearch, LengthAndReachLimits) {
    // A serpentine corridor 14 wide: one row each way, joined at alternate ends.
    std::vector<std::string> longRows;
    for (int32 r = 0; r < 13; r++) {
        if (r % 2 == 0)
            longRows.push_back("..............");
        else
            longRows.push_back(r % 4 == 1 ? "#############." : ".#############");
    }
    grid(longRows);
    Vec2 out[PATH_LENGTH_MAX];
    int32 n = -1;
    findGridPath(0, 0, 13, 4, out, &n);
    EXPECT_EQ(n, 3 * 14 + 2);
    EXPECT_EQ(cells(out, 3), "(0,0)(1,0)(2,0)");
    findGridPath(0, 0, 0, 8, out, &n);
    EXPECT_EQ(n, 4 * 14 + 5);  // 61 positions: still a path
    findGridPath(0, 0, 13, 8, out, &n);
    EXPECT_EQ(n, 0);  // 74 positions: too long

    // An open 128 x 128 grid: only positions nearer than 32 to the start are expanded.
    ASSERT_TRUE(setPathGrid(128, 128, nullptr));
    findGridPath(64, 64, 127, 127, out, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cameFromCount, 3389);
    findGridPath(64, 64, 64, 95, out, &n);  // 31 away, reached from an expanded neighbour
    EXPECT_EQ(n, 32);
    findGridPath(64, 64, 64, 96, out, &n);  // 32 away: its neighbour at 31 is expanded, so it is reached
    EXPECT_EQ(n, 33);
    findGridPath(64, 64, 64, 97, out, &n);
    EXPECT_EQ(n, 0);
}

TEST(PathSearch, CameFromRecordsAndUpdates) {
    ASSERT_TRUE(setPathGrid(4, 4, nullptr));
    Vec2 out[PATH_LENGTH_MAX];
    int32 n = 0;
    findGridPath(0, 0, 1, 0, out, &n);
    Vec2 start = makeVec2(0, 0), far = makeVec2(99, 99), a = makeVec2(3, 3);
    Vec2* from = getCameFrom(&start);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->x, -1.0f);
    EXPECT_EQ(from->y, -1.0f);
    EXPECT_EQ(getCameFrom(&far), nullptr);
    int32 count = cameFromCount;
    setCameFrom(&far, &a);
    setCameFrom(&far, &start);
    EXPECT_EQ(cameFromCount, count + 1);
    EXPECT_EQ(getCameFrom(&far)->x, 0.0f);
    setCameFrom(&far, nullptr);
    EXPECT_EQ(getCameFrom(&far)->y, -1.0f);
}

TEST(PathSearch, LineOfSightStaysInsideGridAndTrace) {
    grid({"........", "...#....", "........"});
    EXPECT_TRUE(hasLineOfSight(0, 0, 7, 0));
    EXPECT_FALSE(hasLineOfSight(0, 1, 7, 1));
    EXPECT_FALSE(hasLineOfSight(3, 1, 3, 1));  // the ends count
    EXPECT_FALSE(hasLineOfSight(0, 2, 7, 0));  // its trace steps through (3, 1)
    EXPECT_TRUE(hasLineOfSight(0, 2, 7, 2));
    EXPECT_FALSE(hasLineOfSight(0, 0, 8, 0));  // past the last column
    EXPECT_FALSE(hasLineOfSight(-1, 0, 2, 0));
    EXPECT_FALSE(hasLineOfSight(0, 0, 1000000, -1000000));  // longer than the trace buffer
    ASSERT_TRUE(setPathGrid(128, 128, nullptr));
    EXPECT_TRUE(hasLineOfSight(0, 0, 63, 0));     // 64 cells: fits
    EXPECT_FALSE(hasLineOfSight(0, 0, 64, 0));    // 65 cells: refused
    EXPECT_TRUE(hasLineOfSight(10, 10, 40, 42));  // 63 cells
    EXPECT_FALSE(setPathGrid(200, 100, nullptr));
    EXPECT_FALSE(setPathGrid(-1, 4, nullptr));
}
