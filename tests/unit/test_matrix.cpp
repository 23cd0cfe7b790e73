// Geometry: the inclusive inside rule, strict overlap, composition order,
// rotation senses, projection, inversion and the bounded push-out.
#include <gtest/gtest.h>
#include "matrix.h"
#include "memoryTools.h"
#include <cmath>
#include <type_traits>

// Matrix3 must be exactly nine packed floats with no padding, plain enough to copy byte for byte.
static_assert(sizeof(Matrix3) == 9 * sizeof(f32), "the renderer uploads Matrix3 as nine packed floats");
static_assert(std::is_standard_layout_v<Matrix3> && std::is_trivially_copyable_v<Matrix3>);

// NaN fails every comparison and infinity never moves by a finite step, so both reach edge cases
// below.
static const f32 NaNf = std::nanf("");
static const f32 INFf = INFINITY;

static Vec2 transformed(const Matrix3* m, f32 x, f32 y) {
    Vec2 p = makeVec2(x, y);
    matrixTransformPoint(m, &p);
    return p;
}

// Taken together, the cases give the rule x <= px <= x + w - 1. With x 0 and w 100, 99 is inside
// and 99.5 is outside. With w 0.5 the upper bound 4.5 lies below x 5, so nothing is inside. NaN
// fails both comparisons.
TEST(Rect, InsideRuleIsInclusiveUpToWidthMinusOne) {
    struct Case { const char* name; f32 x, y, w, h, px, py; bool inside; };
    const Case cases[] = {
        {"top-left corner", 0, 0, 100, 50, 0, 0, true},
        {"last pixel", 0, 0, 100, 50, 99, 49, true},
        {"negative zero", 0, 0, 100, 50, -0.0f, 0, true},
        {"half past last column", 0, 0, 100, 50, 99.5f, 10, false},
        {"right edge", 0, 0, 100, 50, 100, 10, false},
        {"half past last row", 0, 0, 100, 50, 10, 49.5f, false},
        {"left of edge", 0, 0, 100, 50, -0.5f, 10, false},
        {"NaN x", 0, 0, 100, 50, NaNf, 10, false},
        {"NaN y", 0, 0, 100, 50, 10, NaNf, false},
        {"width one holds x", 5, 0, 1, 10, 5, 3, true},
        {"width one not x+0.5", 5, 0, 1, 10, 5.5f, 3, false},
        {"width half holds nothing", 5, 0, 0.5f, 10, 5, 3, false},
        {"offset rect", 10, 20, 5, 5, 14, 24, true},
        {"offset rect past", 10, 20, 5, 5, 15, 24, false},
    };
    // The free function and both Rect forms must agree on every case.
    for (const Case& c : cases) {
        Rect r;
        rectSet(&r, c.x, c.y, c.w, c.h);
        Vec2 p = makeVec2(c.px, c.py);
        EXPECT_EQ(pointInRect(c.x, c.y, c.w, c.h, c.px, c.py), c.inside) << c.name;
        EXPECT_EQ(rectContainsPoint(&r, &p), c.inside) << c.name;
        EXPECT_EQ(rectContainsXY(&r, c.px, c.py), c.inside) << c.name;
    }
}

TEST(Rect, OverlapIsStrictAndZeroTestAcceptsNegativeZero) {
    // Rects that only touch along an edge do not overlap. Moving the second to 9.5 shares half a
    // unit, which does.
    EXPECT_FALSE(rectsOverlap(0, 0, 10, 10, 10, 0, 10, 10));   // shared edge
    EXPECT_TRUE(rectsOverlap(0, 0, 10, 10, 9.5f, 0, 10, 10));
    EXPECT_FALSE(rectsOverlap(0, 0, 10, 10, 0, 10, 10, 10));
    EXPECT_FALSE(rectsOverlap(10, 0, 10, 10, 0, 0, 10, 10));
    Rect a, b;
    rectSet(&a, 0, 0, 10, 10);
    rectSet(&b, 5, 5, 1, 1);
    EXPECT_TRUE(rectOverlapsRect(&a, &b));

    Rect z;
    // -0.0 compares equal to 0, so this rect counts as zero. A non-zero field, or a NaN field,
    // does not.
    rectSet(&z, 0, -0.0f, 0, 0);
    EXPECT_TRUE(rectIsZero(&z));
    rectSet(&z, 0, 0, 0, 1);
    EXPECT_FALSE(rectIsZero(&z));
    rectSet(&z, NaNf, 0, 0, 0);
    EXPECT_FALSE(rectIsZero(&z));
    EXPECT_FALSE(rectEquals(&z, &z));   // NaN equals nothing, not even itself
}

TEST(Rect, ArithmeticInflateAndCentre) {
    Rect r, o;
    rectSet(&r, 1, 2, 3, 4);
    rectSet(&o, 2, 2, 2, 2);
    // Componentwise: (1,2,3,4) times (2,2,2,2) is (2,4,6,8); adding 2 gives (4,6,8,10);
    // subtracting 1 gives (3,5,7,9); halving gives (1.5,2.5,3.5,4.5).
    rectMul(&r, &o);
    rectAdd(&r, &o);
    rectSubScalar(&r, 1);
    rectDivScalar(&r, 2);   // ((1*2+2)-1)/2 ...
    Rect want;
    rectSet(&want, 1.5f, 2.5f, 3.5f, 4.5f);
    EXPECT_TRUE(rectEquals(&r, &want));
    rectSet(&r, 10, 10, 4, 6);
    // Inflating by (1, 2) moves x and y back by 1 and 2 and widens w and h by twice that, giving
    // (9, 8, 6, 10). Its centre x + w / 2, y + h / 2 is (12, 13).
    rectInflate(&r, 1, 2);
    rectSet(&want, 9, 8, 6, 10);
    EXPECT_TRUE(rectEquals(&r, &want));
    Vec2 c = rectCenter(&r);
    EXPECT_EQ(c.x, 12.0f);
    EXPECT_EQ(c.y, 13.0f);
}

TEST(Rect, PushOutMovesInWholeStepsAndAlwaysEnds) {
    // r overlaps o's left edge: it steps left until o's left-middle point is outside.
    Rect r, o;
    rectSet(&r, 0, 0, 20, 20);
    rectSet(&o, 15.5f, 5, 10, 10);
    // The probe point is (15.5, 10). At x = -3 the last inside column is 16, which still holds
    // 15.5, so one more step is needed. y never moves.
    rectPushOut(&r, &o);
    EXPECT_FALSE(rectContainsXY(&r, o.x, o.y + o.h / 2));
    EXPECT_EQ(r.x, -4.0f);   // whole steps from 0: 15.5 > (20 - 1) + x first holds at x = -4
    EXPECT_EQ(r.y, 0.0f);

    // Inputs a plain unit-step loop never finishes on.
    rectSet(&r, 0, 0, INFf, 20);
    rectSet(&o, 5, 5, 1, 1);
    rectPushOut(&r, &o);
    // Near 1e30, adjacent floats are far more than 1 apart, so a unit step leaves x unchanged.
    // Again the call must return.
    rectSet(&r, 1e30f, 1e30f, 1e30f, 1e30f);
    rectSet(&o, 1.2e30f, 1.2e30f, 10, 10);
    rectPushOut(&r, &o);
    EXPECT_EQ(r.x, 1e30f);   // +1 cannot move it: left unchanged
}

TEST(Vec2Ops, RotateAroundTurnsClockwiseAndHelpers) {
    Vec2 p = makeVec2(1, 0);
    // (1, 0) turned 90 degrees about the origin lands on (0, 1), which is clockwise on a screen
    // whose y grows downwards.
    vec2RotateAround(&p, 0, 0, 90);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 1.0f, 1e-6);
    p = makeVec2(3, 2);
    // (3, 2) is one unit right of the centre (2, 2). Half a turn puts it one unit left, at (1, 2).
    vec2RotateAround(&p, 2, 2, 180);
    EXPECT_NEAR(p.x, 1.0f, 1e-6);
    EXPECT_NEAR(p.y, 2.0f, 1e-6);

    Vec2 z = vec2Zero();
    EXPECT_FALSE(vec2IsNonZero(&z));
    // NaN != 0 holds, so a NaN vector counts as non-zero, yet it equals nothing, itself included.
    Vec2 n = makeVec2(NaNf, 0);
    EXPECT_TRUE(vec2IsNonZero(&n));
    EXPECT_FALSE(vec2Equals(&n, &n));
    Vec2 a = makeVec2(0, 0), b = makeVec2(3, 4);
    EXPECT_EQ(vec2Distance(&a, &b), 5.0f);
    EXPECT_EQ(distanceXY(1, 1, 4, 5), 5.0f);
    // Halving (3, 4) gives (1.5, 2).
    vec2Scale(&b, 0.5);
    EXPECT_EQ(b.x, 1.5f);
    EXPECT_EQ(b.y, 2.0f);
}

TEST(Matrix, ApplyOperationsPostMultiply) {
    Matrix3 m;
    matrixIdentity(&m);
    matrixTranslate(&m, 10, 20);
    matrixScale(&m, 2, 2);
    // Scaling (1, 1) by 2 gives (2, 2), then translating gives (12, 22). The operation applied
    // later in the calls acts on the point first.
    Vec2 p = transformed(&m, 1, 1);   // scaled first, then translated
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 22.0f);

    // Squaring in place equals the product of two copies.
    Matrix3 a, b, ref;
    matrixSet(&a, 1, 2, 0, 3, 4, 0, 5, 6, 1);
    matrixCopy(&b, &a);
    // The rows of a times a are (1+6, 2+8, 0), (3+12, 6+16, 0) and (5+18+5, 10+24+6, 1).
    matrixSet(&ref, 7, 10, 0, 15, 22, 0, 28, 40, 1);   // hand-computed a x a
    matrixMultiply(&a, &a);
    EXPECT_TRUE(matrixEqual(&a, &ref));
    matrixMultiplyBy(&b, &b);
    EXPECT_TRUE(matrixEqual(&b, &ref));
}

TEST(Matrix, RotationSkewAndOrthoElements) {
    Matrix3 m;
    matrixIdentity(&m);
    matrixRotate(&m, 90);   // counter-clockwise on a y-down screen
    Vec2 p = transformed(&m, 1, 0);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    // The matrix turns the other way from vec2RotateAround, which sent (1, 0) to (0, 1) for the
    // same 90 degrees.
    EXPECT_NEAR(p.y, -1.0f, 1e-6);
    EXPECT_EQ(m.m[1], -1.0f);
    EXPECT_EQ(m.m[3], 1.0f);

    matrixIdentity(&m);
    matrixSkew(&m, 0.5f, 0.25f);
    // (0, 2) gets x = 2 tan(0.5) through m[3], so m[3] carries y into x and m[1] carries x into y.
    EXPECT_EQ(m.m[1], (f32)tan(0.25));
    EXPECT_EQ(m.m[3], (f32)tan(0.5));
    p = transformed(&m, 0, 2);
    EXPECT_EQ(p.x, 2.0f * (f32)tan(0.5));
    EXPECT_EQ(p.y, 2.0f);

    matrixIdentity(&m);
    // The cases fit x' = 2x / 1280 - 1 and y' = 1 - 2y / 720. 640 gives 0, and the top-left corner
    // gives (-1, 1), with y flipped.
    matrixOrtho(&m, 1280, 720);
    struct Case { f32 x, y, cx, cy; };
    const Case cases[] = {{0, 0, -1, 1}, {1280, 720, 1, -1}, {640, 360, 0, 0}};
    for (const Case& c : cases) {
        p = transformed(&m, c.x, c.y);
        EXPECT_FLOAT_EQ(p.x, c.cx) << c.x;
        EXPECT_FLOAT_EQ(p.y, c.cy) << c.y;
    }
}

TEST(Matrix, InversionUndoesAffineAndSingularGivesNonFinite) {
    Matrix3 m, inv;
    matrixIdentity(&m);
    matrixTranslate(&m, 30, -12);
    matrixRotate(&m, 33);
    matrixScale(&m, 1.5f, 0.75f);
    matrixSkew(&m, 0.2f, -0.1f);
    matrixCopy(&inv, &m);
    matrixInvert(&inv);
    matrixMultiply(&m, &inv);
    // i % 4 == 0 picks elements 0, 4 and 8, the diagonal of the 3x3 product, which must be 1. All
    // other elements must be 0 within 1e-5.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5) << "element " << i;

    Matrix3 id, idInv;
    matrixIdentity(&id);
    matrixCopy(&idInv, &id);
    matrixInvert(&idInv);
    EXPECT_TRUE(matrixEqual(&idInv, &id));

    matrixIdentity(&m);
    // A zero x scale makes the matrix singular, and its inverse must hold at least one non-finite
    // element.
    matrixScale(&m, 0, 1);
    matrixInvert(&m);
    bool anyNonFinite = false;
    for (f32 e : m.m) anyNonFinite |= !std::isfinite(e);
    EXPECT_TRUE(anyNonFinite);
    Vec2 p = transformed(&m, 5, 5);
    Rect everything;
    rectSet(&everything, -1e30f, -1e30f, 2e30f, 2e30f);
    // A transformed point with non-finite coordinates fails the inside rule, even for a rect
    // spanning ±1e30.
    EXPECT_FALSE(rectContainsPoint(&everything, &p));
}

TEST(Matrix, EqualityIsExactAndTrackedAllocation) {
    Matrix3 a, b;
    matrixIdentity(&a);
    matrixIdentity(&b);
    b.m[6] = -0.0f;
    // Equality is exact float comparison: -0.0 equals 0.0, while a NaN equals no NaN.
    EXPECT_TRUE(matrixEqual(&a, &b));
    a.m[4] = NaNf;
    b.m[4] = NaNf;
    EXPECT_FALSE(matrixEqual(&a, &b));

    int32 live = countLiveAllocations();
    // newMatrix makes one tracked block holding the identity, which is released with TRACKED_FREE.
    Matrix3* m = newMatrix();
    EXPECT_EQ(countLiveAllocations(), live + 1);
    matrixIdentity(&a);
    EXPECT_TRUE(matrixEqual(m, &a));
    TRACKED_FREE(m);
    EXPECT_EQ(countLiveAllocations(), live);
}
