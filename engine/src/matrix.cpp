// Geometry: Vec2, Rect and column-major Matrix3 operations, all in place.
// Single precision unless a step is stated in double; leans on tracked memory for newMatrix only.
#include "matrix.h"
#include "memoryTools.h"

#include <cmath>
#include <cstring>

// Degree-to-radian conversions here multiply by this constant in double before narrowing the angle
// to f32.
static const f64 PI = 3.14159265358979323846;

// Vec2

void vec2Set(Vec2* v, f32 x, f32 y) {
    v->x = x;
    v->y = y;
}

Vec2 makeVec2(f32 x, f32 y) {
    Vec2 v;
    vec2Set(&v, x, y);
    return v;
}

Vec2 vec2Zero() { return makeVec2(0.0f, 0.0f); }

bool vec2IsNonZero(const Vec2* v) { return v->x != 0.0f || v->y != 0.0f; }

bool vec2Equals(const Vec2* a, const Vec2* b) { return a->x == b->x && a->y == b->y; }

// The product is formed in double and rounded to f32 once, so a scale such as 1/3 is not first
// rounded to f32.
void vec2Scale(Vec2* v, f64 s) {
    v->x = (f32)((f64)v->x * s);
    v->y = (f32)((f64)v->y * s);
}

// The point is shifted so the pivot sits at the origin, turned by the standard rotation, then
// shifted back. With y growing downwards, (1, 0) about (0, 0) by 90 degrees becomes about (0, 1),
// which is below the pivot on screen: a clockwise turn.
void vec2RotateAround(Vec2* p, f32 cx, f32 cy, f32 degrees) {
    f32 theta = (f32)((f64)degrees * (PI / 180.0));
    f32 s = (f32)sin((f64)theta);
    f32 c = (f32)cos((f64)theta);
    f32 dx = p->x - cx;
    f32 dy = p->y - cy;
    p->x = dx * c - dy * s + cx;
    p->y = dx * s + dy * c + cy;
}

// Differences and squares are taken in double, so large f32 coordinates neither lose their
// difference nor overflow when squared; only the final root is narrowed.
f32 distance(f32 x1, f32 y1, f32 x2, f32 y2) {
    f64 dx = (f64)x2 - (f64)x1;
    f64 dy = (f64)y2 - (f64)y1;
    return (f32)sqrt(dx * dx + dy * dy);
}

f32 distanceXY(f32 x1, f32 y1, f32 x2, f32 y2) { return distance(x1, y1, x2, y2); }

f32 vec2Distance(const Vec2* a, const Vec2* b) { return distance(a->x, a->y, b->x, b->y); }

// Rect

void rectSet(Rect* r, f32 x, f32 y, f32 w, f32 h) {
    r->x = x;
    r->y = y;
    r->w = w;
    r->h = h;
}

// A negative dx or dy shrinks the rectangle; (10, 10, 4, 4) inflated by 1 becomes (9, 9, 6, 6).
void rectInflate(Rect* r, f32 dx, f32 dy) {
    r->x = r->x - dx;
    r->y = r->y - dy;
    r->w = 2.0f * dx + r->w;
    r->h = 2.0f * dy + r->h;
}

Vec2 rectCenter(const Rect* r) {
    return makeVec2((f32)((f64)r->x + (f64)r->w / 2.0), (f32)((f64)r->y + (f64)r->h / 2.0));
}

bool rectEquals(const Rect* a, const Rect* b) { return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h; }

bool rectIsZero(const Rect* r) { return r->x == 0.0f && r->y == 0.0f && r->w == 0.0f && r->h == 0.0f; }

void rectAdd(Rect* r, const Rect* o) {
    r->x += o->x;
    r->y += o->y;
    r->w += o->w;
    r->h += o->h;
}

void rectSub(Rect* r, const Rect* o) {
    r->x -= o->x;
    r->y -= o->y;
    r->w -= o->w;
    r->h -= o->h;
}

void rectMul(Rect* r, const Rect* o) {
    r->x *= o->x;
    r->y *= o->y;
    r->w *= o->w;
    r->h *= o->h;
}

void rectDiv(Rect* r, const Rect* o) {
    r->x /= o->x;
    r->y /= o->y;
    r->w /= o->w;
    r->h /= o->h;
}

void rectAddScalar(Rect* r, f32 s) {
    r->x += s;
    r->y += s;
    r->w += s;
    r->h += s;
}

void rectSubScalar(Rect* r, f32 s) {
    r->x -= s;
    r->y -= s;
    r->w -= s;
    r->h -= s;
}

void rectMulScalar(Rect* r, f32 s) {
    r->x *= s;
    r->y *= s;
    r->w *= s;
    r->h *= s;
}

void rectDivScalar(Rect* r, f32 s) {
    r->x /= s;
    r->y /= s;
    r->w /= s;
    r->h /= s;
}

// Each loop stops when the test turns false, when a step no longer moves r
// (coordinates too large for +1 to register) or after RECT_PUSH_OUT_STEPS_MAX steps.
void rectPushOut(Rect* r, const Rect* o) {
    // Each loop slides r one unit away from one of o's edge midpoints until r stops containing it.
    // With o = (10, 0, 10, 10), midY is 5; r = (5, 0, 10, 10) covers x 5..14, contains (10, 5),
    // and after five left steps covers 0..9 and stops. The loops run in order, so a later one can
    // move r back.
    f32 midX = (f32)((f64)o->x + (f64)o->w / 2.0);
    f32 midY = (f32)((f64)o->y + (f64)o->h / 2.0);
    for (int32 i = 0; i < RECT_PUSH_OUT_STEPS_MAX && rectContainsXY(r, o->x, midY); i++) {
        f32 before = r->x;
        r->x = r->x - 1.0f;
        // Once x is so large that subtracting 1 rounds back to the same float, further steps would
        // spin without effect.
        if (r->x == before) break;
    }
    for (int32 i = 0; i < RECT_PUSH_OUT_STEPS_MAX && rectContainsXY(r, o->x + o->w, midY); i++) {
        f32 before = r->x;
        r->x = r->x + 1.0f;
        if (r->x == before) break;
    }
    for (int32 i = 0; i < RECT_PUSH_OUT_STEPS_MAX && rectContainsXY(r, midX, o->y); i++) {
        f32 before = r->y;
        r->y = r->y - 1.0f;
        if (r->y == before) break;
    }
    for (int32 i = 0; i < RECT_PUSH_OUT_STEPS_MAX && rectContainsXY(r, midX, o->y + o->h); i++) {
        f32 before = r->y;
        r->y = r->y + 1.0f;
        if (r->y == before) break;
    }
}

// The right and bottom bounds are inclusive at w - 1 and h - 1, so x = 10 with w = 4 covers
// 10..13. A NaN in any compare makes it false.
bool pointInRect(f32 x, f32 y, f32 w, f32 h, f32 px, f32 py) {
    return px >= x && px <= (w - 1.0f) + x && py >= y && py <= (h - 1.0f) + y;
}

bool rectContainsPoint(const Rect* r, const Vec2* p) { return pointInRect(r->x, r->y, r->w, r->h, p->x, p->y); }

bool rectContainsXY(const Rect* r, f32 px, f32 py) { return pointInRect(r->x, r->y, r->w, r->h, px, py); }

// The comparisons are strict: a rectangle at x 0 with width 10 and one at x 10 give 10 > 10, which
// is false.
bool rectsOverlap(f32 x1, f32 y1, f32 w1, f32 h1, f32 x2, f32 y2, f32 w2, f32 h2) {
    return x2 + w2 > x1 && x1 + w1 > x2 && y2 + h2 > y1 && h1 + y1 > y2;
}

bool rectOverlapsRect(const Rect* a, const Rect* b) {
    return rectsOverlap(a->x, a->y, a->w, a->h, b->x, b->y, b->w, b->h);
}

// Matrix3

void matrixSet(Matrix3* M, f32 e0, f32 e1, f32 e2, f32 e3, f32 e4, f32 e5, f32 e6, f32 e7, f32 e8) {
    M->m[0] = e0;
    M->m[1] = e1;
    M->m[2] = e2;
    M->m[3] = e3;
    M->m[4] = e4;
    M->m[5] = e5;
    M->m[6] = e6;
    M->m[7] = e7;
    M->m[8] = e8;
}

// memmove lets dst and src be the same matrix.
void matrixCopy(Matrix3* dst, const Matrix3* src) { memmove(dst->m, src->m, sizeof(dst->m)); }

void matrixIdentity(Matrix3* M) { matrixSet(M, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f); }

Matrix3* newMatrix() {
    Matrix3* M = (Matrix3*)trackedMalloc((int32)sizeof(Matrix3), "engine/src/matrix", 16);
    matrixIdentity(M);
    return M;
}

bool matrixEqual(const Matrix3* a, const Matrix3* b) {
    for (int32 i = 0; i < 9; i++) {
        if (!(a->m[i] == b->m[i])) return false;
    }
    return true;
}

// The product is built in the local R and copied in last, so N may alias M. Element (r, c) is row
// r of M, read at r + 3k, dotted with column c of N, read at 3c + k.
void matrixMultiply(Matrix3* M, const Matrix3* N) {
    Matrix3 R;
    for (int32 c = 0; c < 3; c++) {
        for (int32 r = 0; r < 3; r++) {
            R.m[r + 3 * c] = M->m[r] * N->m[3 * c] + M->m[r + 3] * N->m[3 * c + 1] + M->m[r + 6] * N->m[3 * c + 2];
        }
    }
    matrixCopy(M, &R);
}

void matrixMultiplyBy(Matrix3* M, const Matrix3* N) { matrixMultiply(M, N); }

void matrixTranslate(Matrix3* M, f32 tx, f32 ty) {
    Matrix3 T;
    // tx and ty go into the third column, so a point (1, 1) under the identity moves to (1 + tx, 1
    // + ty).
    matrixSet(&T, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, tx, ty, 1.0f);
    matrixMultiply(M, &T);
}

void matrixScale(Matrix3* M, f32 sx, f32 sy) {
    Matrix3 S;
    matrixSet(&S, sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f, 1.0f);
    matrixMultiply(M, &S);
}

void matrixRotate(Matrix3* M, f32 degrees) {
    f64 theta = (f64)degrees * PI / 180.0;
    f32 c = (f32)cos(theta);
    f32 s = (f32)sin(theta);
    Matrix3 R;
    // In storage order this is the matrix with rows (c, s) and (-s, c). At 90 degrees, (1, 0) maps
    // to (0, -1), upwards on screen.
    matrixSet(&R, c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
    matrixMultiply(M, &R);
}

void matrixSkew(Matrix3* M, f32 a, f32 b) {
    Matrix3 K;
    // Unlike matrixRotate, a and b are taken as radians and passed straight to tan.
    matrixSet(&K, 1.0f, (f32)tan((f64)b), 0.0f, (f32)tan((f64)a), 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    matrixMultiply(M, &K);
}

void matrixOrtho(Matrix3* M, f32 width, f32 height) {
    Matrix3 P;
    // With width 800, x = 0 maps to -1 and x = 800 maps to 1. y = 0 maps to 1 and y = height maps
    // to -1, which flips the downward pixel axis.
    matrixSet(&P, 2.0f / width, 0.0f, 0.0f, 0.0f, -2.0f / height, 0.0f, -1.0f, 1.0f, 1.0f);
    matrixMultiply(M, &P);
}

void matrixInvert(Matrix3* M) {
    const f32* m = M->m;
    // The determinant is expanded along the first column in f32. Only its reciprocal and the final
    // scaling of the adjugate are done in double.
    f32 d = (m[4] * m[8] - m[7] * m[5]) * m[0] - (m[3] * m[8] - m[5] * m[6]) * m[1] + (m[3] * m[7] - m[4] * m[6]) * m[2];
    f64 k = 1.0 / (f64)d;
    f32 cof[9] = {
        m[4] * m[8] - m[7] * m[5], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[3] * m[2] - m[0] * m[5],
        m[3] * m[7] - m[6] * m[4], m[6] * m[1] - m[0] * m[7], m[0] * m[4] - m[3] * m[1],
    };
    Matrix3 R;
    for (int32 i = 0; i < 9; i++) R.m[i] = (f32)((f64)cof[i] * k);
    matrixCopy(M, &R);
}

void matrixTransformPoint(const Matrix3* M, Vec2* p) {
    const f32* m = M->m;
    f32 x = p->x, y = p->y;
    // For matrices built only from translate, scale, rotate, skew and ortho, m[2] and m[5] are 0
    // and m[8] is 1, so q is 1. A q of 0 gives inf or NaN.
    f32 q = m[2] * x + m[5] * y + m[8];
    p->x = (m[0] * x + m[3] * y + m[6]) / q;
    p->y = (m[1] * x + m[4] * y + m[7]) / q;
}
