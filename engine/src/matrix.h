// Geometry: Vec2 (a point or a size), Rect (axis-aligned rectangle) and Matrix3
// (column-major 3x3 transform, translation in elements 6 and 7). Plain records of
// 32-bit floats changed in place by pointer; only newMatrix allocates (tracked memory).
#pragma once
#include "types.h"

struct Vec2 {
    f32 x;   // horizontal coordinate
    f32 y;   // vertical coordinate (grows downwards on screen)
};

struct Rect {
    f32 x;   // left edge
    f32 y;   // top edge
    f32 w;   // width; a point is inside when x <= px <= x + w - 1
    f32 h;   // height; likewise y <= py <= y + h - 1
};

struct Matrix3 {
    f32 m[9];   // column-major: element r + 3c is row r, column c; uploaded to GL as is
};

constexpr int32 RECT_PUSH_OUT_STEPS_MAX = 1 << 20;   // bound on each of rectPushOut's four stepping loops

// Vec2
void vec2Set(Vec2* v, f32 x, f32 y);                            // sets both fields
Vec2 makeVec2(f32 x, f32 y);                                    // construction through vec2Set
Vec2 vec2Zero();                                                // (0, 0)
bool vec2IsNonZero(const Vec2* v);                              // x != 0 or y != 0 (NaN counts as non-zero)
bool vec2Equals(const Vec2* a, const Vec2* b);                  // exact, field by field
void vec2Scale(Vec2* v, f64 s);                                 // each field times s in double precision
void vec2RotateAround(Vec2* p, f32 cx, f32 cy, f32 degrees);    // positive degrees turn clockwise on screen
f32  distance(f32 x1, f32 y1, f32 x2, f32 y2);                  // Euclidean, in double precision
f32  distanceXY(f32 x1, f32 y1, f32 x2, f32 y2);                // same as distance
f32  vec2Distance(const Vec2* a, const Vec2* b);                // distance between two points

// Rect
void rectSet(Rect* r, f32 x, f32 y, f32 w, f32 h);              // sets all four fields
void rectInflate(Rect* r, f32 dx, f32 dy);                      // grows by dx / dy on every side
Vec2 rectCenter(const Rect* r);                                 // (x + w/2, y + h/2), sums in double
bool rectEquals(const Rect* a, const Rect* b);                  // exact, field by field
bool rectIsZero(const Rect* r);                                 // all four fields 0 (-0 counts): "no rectangle"
void rectAdd(Rect* r, const Rect* o);                           // field-wise r += o
void rectSub(Rect* r, const Rect* o);                           // field-wise r -= o
void rectMul(Rect* r, const Rect* o);                           // field-wise r *= o
void rectDiv(Rect* r, const Rect* o);                           // field-wise r /= o (IEEE on zero)
void rectAddScalar(Rect* r, f32 s);                             // every field += s
void rectSubScalar(Rect* r, f32 s);                             // every field -= s
void rectMulScalar(Rect* r, f32 s);                             // every field *= s
void rectDivScalar(Rect* r, f32 s);                             // every field /= s
void rectPushOut(Rect* r, const Rect* o);                       // unit steps off o's edge midpoints; each loop capped at RECT_PUSH_OUT_STEPS_MAX
bool pointInRect(f32 x, f32 y, f32 w, f32 h, f32 px, f32 py);   // the inclusive inside rule; NaN is inside nothing
bool rectContainsPoint(const Rect* r, const Vec2* p);           // pointInRect with r's fields
bool rectContainsXY(const Rect* r, f32 px, f32 py);             // pointInRect with r's fields
bool rectsOverlap(f32 x1, f32 y1, f32 w1, f32 h1, f32 x2, f32 y2, f32 w2, f32 h2);   // strict: a shared edge is no overlap
bool rectOverlapsRect(const Rect* a, const Rect* b);            // rectsOverlap of their fields

// Matrix3 (every apply multiplies M on the right: the last applied acts first on a point)
void     matrixSet(Matrix3* M, f32 e0, f32 e1, f32 e2, f32 e3, f32 e4, f32 e5, f32 e6, f32 e7, f32 e8);   // in storage order
void     matrixCopy(Matrix3* dst, const Matrix3* src);          // copies the nine elements
void     matrixIdentity(Matrix3* M);                            // the identity
Matrix3* newMatrix();                                           // tracked block set to the identity; caller releases with TRACKED_FREE
bool     matrixEqual(const Matrix3* a, const Matrix3* b);       // exact, element by element; NaN equals nothing
void     matrixMultiply(Matrix3* M, const Matrix3* N);          // M = M x N; N may be M
void     matrixMultiplyBy(Matrix3* M, const Matrix3* N);        // same as matrixMultiply
void     matrixTranslate(Matrix3* M, f32 tx, f32 ty);           // M = M x T(tx, ty)
void     matrixScale(Matrix3* M, f32 sx, f32 sy);               // M = M x S(sx, sy)
void     matrixRotate(Matrix3* M, f32 degrees);                 // M = M x R; positive degrees turn counter-clockwise on screen
void     matrixSkew(Matrix3* M, f32 a, f32 b);                  // M = M x K(a, b): x' = x + tan a * y, y' = tan b * x + y (radians)
void     matrixOrtho(Matrix3* M, f32 width, f32 height);        // M = M x P: pixels (y down) to clip space
void     matrixInvert(Matrix3* M);                              // M = inverse by the adjugate; singular input gives inf/NaN
void     matrixTransformPoint(const Matrix3* M, Vec2* p);       // p = M (x, y, 1), divided by the third coordinate
